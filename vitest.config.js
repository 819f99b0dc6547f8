import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["client/**/*.test.js", "scripts/**/*.test.js"],
    environment: "happy-dom",
  },
});
