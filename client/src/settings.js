// The client's build-time settings (from settings.env through Vite).
export const settings = Object.freeze({
  serviceOrigin: import.meta.env.TARVEL_SERVICE_ORIGIN,
  accountPage: import.meta.env.TARVEL_ACCOUNT_PAGE,
  website: import.meta.env.TARVEL_WEBSITE,
  privacyPage: import.meta.env.TARVEL_PRIVACY_PAGE,
  cookiesPage: import.meta.env.TARVEL_COOKIES_PAGE,
  appIdentifier: import.meta.env.TARVEL_APP_IDENTIFIER,
});
