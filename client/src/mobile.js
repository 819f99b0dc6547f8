// The mobile wrapper's plug-ins, reached through the wrapper's `Capacitor.Plugins` object.
// Loaded only by dynamic import in the mobile host, so the other hosts never fetch it.

function plugin(name) {
  const found = window.Capacitor?.Plugins?.[name];
  if (!found) throw new Error(`The app's ${name} plug-in is missing.`);
  return found;
}

// Opens the in-app browser on `url` as a pop-over sheet.
export function openBrowser(url) {
  return plugin("Browser").open({ url, presentationStyle: "popover" });
}

export async function closeBrowser() {
  try {
    await plugin("Browser").close();
  } catch {
    // Already closed, or never opened.
  }
}

// Each listener answers a function that stops it.
async function listen(pluginName, event, handler) {
  const handle = await plugin(pluginName).addListener(event, handler);
  return () => handle?.remove?.();
}

export function onBrowserClosed(handler) {
  return listen("Browser", "browserFinished", () => handler());
}

export function onAppOpened(handler) {
  return listen("App", "appUrlOpen", (event) => handler(String(event?.url ?? "")));
}

// The blob as base64 text: its data address with everything up to the first "," removed.
export function blobBase64(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const text = String(reader.result);
      resolve(text.slice(text.indexOf(",") + 1));
    };
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

// Writes the file into the app's cache folder and offers it on the share sheet. A failed
// write reaches the caller; a failed or cancelled share is not a failure.
export async function saveAndShare(name, blob) {
  const data = await blobBase64(blob);
  const written = await plugin("Filesystem").writeFile({ path: name, data, directory: "CACHE" });
  try {
    await plugin("Share").share({ title: name, files: [written.uri] });
  } catch {
    // The user cancelled, or the sheet could not open.
  }
}
