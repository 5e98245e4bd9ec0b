import petImageUrl from "./assets/pet.svg";

// The default picture of series and movies, emitted by the build as a file of its own.
export const DEFAULT_MEDIA_IMAGE: string = petImageUrl;
