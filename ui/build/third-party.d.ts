import type { Plugin } from "vite";

export const THIRD_PARTY_ID: string;
export const LINKED_DEV_PACKAGES: string[];
export function thirdParty(): Plugin;
export function copyrightLicense(text: string): string;
export function packageDirOf(id: string): string | null;
