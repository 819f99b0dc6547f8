// Small PDF statements for the tests: one A4 page per list of texts, each text drawn in
// Helvetica at its place (points from the page's top left), as a bank's statement prints them.

// A PDF whose pages hold the given texts: [[{ x, y, text }, ...], ...].
export function tinyPdf(pages) {
  const objects = ["<< /Type /Catalog /Pages 2 0 R >>"];
  const kids = pages.map((_, i) => `${4 + 2 * i} 0 R`).join(" ");
  objects.push(`<< /Type /Pages /Kids [${kids}] /Count ${pages.length} >>`);
  objects.push("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  pages.forEach((texts, i) => {
    const content = texts
      .map(({ x, y, text }) => {
        const escaped = text.replace(/[()\\]/g, (c) => `\\${c}`);
        return `BT /F1 9 Tf ${x.toFixed(1)} ${(842 - y).toFixed(1)} Td (${escaped}) Tj ET\n`;
      })
      .join("");
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents ${5 + 2 * i} 0 R >>`,
    );
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}endstream`);
  });
  let pdf = "%PDF-1.4\n";
  const offsets = objects.map((object, i) => {
    const at = pdf.length;
    pdf += `${i + 1} 0 obj\n${object}\nendobj\n`;
    return at;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) pdf += `${String(at).padStart(10, "0")} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(pdf, "latin1");
}

// A current-account statement over pages: title and period, then on each page the column
// headings, a balance brought forward, its rows ({ date, what, out, in, balance }, the date
// printed once per day) and a balance carried forward; the page number at the foot.
export function statementPdf({ title, period, opening, pages }) {
  let balance = opening;
  return tinyPdf(
    pages.map((rows, p) => {
      const texts = [];
      let y = 50;
      if (p === 0) {
        texts.push({ x: 50, y, text: title }, { x: 50, y: (y += 14), text: period });
      }
      y += 24;
      for (const [x, text] of [
        [50, "Date"],
        [110, "Description"],
        [330, "Paid out"],
        [410, "Paid in"],
        [490, "Balance"],
      ]) {
        texts.push({ x, y, text });
      }
      texts.push(
        { x: 110, y: (y += 16), text: "Balance brought forward" },
        { x: 490, y, text: balance },
      );
      for (const row of rows) {
        y += 14;
        if (row.date) texts.push({ x: 50, y, text: row.date });
        texts.push({ x: 110, y, text: row.what });
        if (row.out) texts.push({ x: 330, y, text: row.out });
        if (row.in) texts.push({ x: 410, y, text: row.in });
        texts.push({ x: 490, y, text: row.balance });
        balance = row.balance;
      }
      texts.push(
        { x: 110, y: (y += 24), text: "Balance carried forward" },
        { x: 490, y, text: balance },
        { x: 270, y: 800, text: `Page ${p + 1} of ${pages.length}` },
      );
      return texts;
    }),
  );
}
