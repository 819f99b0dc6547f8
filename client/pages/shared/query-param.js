// Reads one address parameter, whether the router hands over URLSearchParams or a plain object.
export function param(query, key) {
  if (!query) return "";
  const value = typeof query.get === "function" ? query.get(key) : query[key];
  return value == null ? "" : String(value);
}
