// The client's build-time settings (from settings.env through Vite), with local defaults
// for runs that have no build step (unit tests).
const env = import.meta.env ?? {};

export const settings = Object.freeze({
  serviceOrigin: env.TARVEL_SERVICE_ORIGIN || "http://127.0.0.1:8750",
  accountPage: env.TARVEL_ACCOUNT_PAGE || "https://id.tarvel.example/account",
  website: env.TARVEL_WEBSITE || "https://www.tarvel.example",
  privacyPage: env.TARVEL_PRIVACY_PAGE || "https://www.tarvel.example/privacy",
  cookiesPage: env.TARVEL_COOKIES_PAGE || "https://www.tarvel.example/cookies",
  appIdentifier: env.TARVEL_APP_IDENTIFIER || "example.tarvel.budget",
});
