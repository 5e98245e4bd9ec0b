export interface BlurredRoundRect {
  width: number;
  height: number;
  box: { x: number; y: number; w: number; h: number };
  radius: number;
  sigma: number;
  offsetY?: number;
}

export function blurredRoundRect(spec: BlurredRoundRect): Float64Array;
