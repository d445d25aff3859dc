/** The number of a number field: 0 or no number takes the fallback, the rest is clamped into [min, max]. */
export function clamp_number_input(value: string, min: number, max: number, fallback: number): number {
  const parsed = Number(value);
  const number = parsed === 0 || Number.isNaN(parsed) ? fallback : parsed;
  return Math.min(max, Math.max(min, number));
}

/** As `clamp_number_input`, for fields of whole numbers: a typed fraction is rounded down ("2.7" counts 2). */
export function clamp_whole_number_input(value: string, min: number, max: number, fallback: number): number {
  return Math.max(min, Math.floor(clamp_number_input(value, min, max, fallback)));
}
