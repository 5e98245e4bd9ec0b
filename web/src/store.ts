import { createInitialCatalogState, type CatalogUiState } from "./catalog/state";
import { createToolbarState, type CatalogToolbarState } from "./catalog/toolbarState";

export const SECTIONS = ["catalogo", "notifications", "calendar", "perfil", "ajustes"] as const;
export type Section = (typeof SECTIONS)[number];

export interface SectionState {
  active: string;
}

export interface BackendErrorState {
  isOpen: boolean;
  report: string;
  copied: boolean;
}

// Where the catalog load stands. Saves are held back until a load has succeeded:
// after a failed load the working copy holds only "home", and saving it would
// replace the whole stored catalog.
export type CatalogLoadStatus = "pending" | "loaded" | "failed";

export interface CatalogLoadState {
  status: CatalogLoadStatus;
  heldSaves: number;
  retrying: boolean;
  // While the disk refuses the catalog's saves: why, as the back end words it ("" when
  // it gives no reason); null while saves are stored.
  saveRefusedFor: string | null;
  // While the catalog was opened read-only: why, as the back end words it; null when
  // it takes writes. Nothing on the page may then change it (catalog/readOnly).
  readOnlyFor: string | null;
  // How many edits the page refused on a read-only catalog; the notice says so.
  editsRefused: number;
}

export interface AppState {
  section: SectionState;
  catalog: CatalogUiState;
  toolbar: CatalogToolbarState;
  backendError: BackendErrorState;
  catalogLoad: CatalogLoadState;
}

export function createAppState(): AppState {
  return {
    section: { active: "catalogo" },
    catalog: createInitialCatalogState(),
    toolbar: createToolbarState(),
    backendError: { isOpen: false, report: "", copied: false },
    catalogLoad: {
      status: "pending",
      heldSaves: 0,
      retrying: false,
      saveRefusedFor: null,
      readOnlyFor: null,
      editsRefused: 0,
    },
  };
}

// The one state record of the page.
export const appState: AppState = createAppState();

// Shows another section; the caller asks for the render.
export function showSection(section: string): boolean {
  if (appState.section.active === section) return false;
  appState.section.active = section;
  return true;
}
