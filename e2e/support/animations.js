// Waits for the page's finite animations (a toast sliding in, a dialog opening) to end, so that
// checks of colours see the resting state rather than a frame half faded in.
export async function settleAnimations(page) {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => Number.isFinite(a.effect?.getComputedTiming().endTime))
        .map((a) => a.finished.catch(() => {})),
    ),
  );
}
