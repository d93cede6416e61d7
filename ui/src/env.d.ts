/// <reference types="svelte" />
/// <reference types="vite/client" />

declare module "virtual:third-party" {
  import type { LicenceGroup } from "./lib/settings";
  const groups: LicenceGroup[];
  export default groups;
}
