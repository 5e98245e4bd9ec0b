import type { Rect } from "../cropper/geometry";
import { requestRender } from "../render";
import { saveLocalProfile } from "./localProfile";

// What the profile section shows besides the account's data: which editor or dialog is
// open and the avatar cropper's picture and selection. Other modules read it; only
// the functions here and in the profile's own modules change it.

export interface ProfileUiState {
  editingName: boolean;
  showPinsModal: boolean;
  addingFriend: boolean;
  avatarCropperOpen: boolean;
  avatarCropperImageDataUrl: string;
  avatarCropperNaturalWidth: number;
  avatarCropperNaturalHeight: number;
  avatarCropperSelection: Rect | null;
  avatarCropperApplying: boolean;
  pinsShownCount: number;
}

export const profileUi: ProfileUiState = {
  editingName: false,
  showPinsModal: false,
  addingFriend: false,
  avatarCropperOpen: false,
  avatarCropperImageDataUrl: "",
  avatarCropperNaturalWidth: 0,
  avatarCropperNaturalHeight: 0,
  avatarCropperSelection: null,
  avatarCropperApplying: false,
  pinsShownCount: 0,
};

// Stores the local profile after an edit and draws the section again.
export function profileChanged(): void {
  saveLocalProfile();
  requestRender();
}
