import type { Plugin } from "vite";

export const THIRD_PARTY_ID: string;
export const LINKED_DEV_PACKAGES: string[];
export function thirdParty(): Plugin;
export function copyrightLicense(text: string): string;
export function packageDirOf(id: string): string | null;

export interface InstalledPackage {
  name: string;
  version: string;
  homepage: string;
  depends: { name: string; op: string | null; version: string | null }[][];
}
export function linkedPackages(installed: Map<string, InstalledPackage>, devPackages?: string[]): InstalledPackage[];
