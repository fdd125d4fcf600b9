// Writes the SheetJS-made fixtures of the reader tests, and wraps the
// hand-made record stream in a compound document whose small Workbook
// stream lives in the mini stream.
//
// usage: node make_sheetjs_fixtures.js NODE_MODULES OUTDIR
"use strict";
const path = require("path");
const fs = require("fs");
const modules = process.argv[2];
const out = process.argv[3];
const XLSX = require(path.join(modules, "xlsx"));
const CFB = require(path.join(modules, "cfb"));

function cellsBook() {
  const wb = XLSX.utils.book_new();
  const cells = [
    ["Name", "Int", "Float", "Bool", "Neg"],
    ["plain", 1, 0.125, true, -7],
    ["Grüße", 123456, 2.718281828459045, false, -1e-200],
    ["中文字符", 1e21, 1 / 3, true, -65536],
    ["tab\there", 0, 6.02214076e23, false, -0.5],
  ];
  const ws = XLSX.utils.aoa_to_sheet(cells);
  // an error cell and a gap
  ws["B7"] = { t: "e", v: 0x07 };
  ws["D7"] = { t: "s", v: "after gap" };
  ws["!ref"] = "A1:E7";
  XLSX.utils.book_append_sheet(wb, ws, "Cells");

  const ws2 = XLSX.utils.aoa_to_sheet([["Höhe", "Druck"], [0, 1013.25], [1000, 898.76]], { origin: "B2" });
  XLSX.utils.book_append_sheet(wb, ws2, "Ärger ñ");

  const empty = XLSX.utils.aoa_to_sheet([]);
  XLSX.utils.book_append_sheet(wb, empty, "Leer");

  const big = [];
  const head = [];
  for (let c = 0; c < 12; ++c) head.push("c" + c);
  big.push(head);
  for (let r = 1; r <= 4000; ++r) {
    const row = [];
    for (let c = 0; c < 12; ++c) row.push(c % 3 === 0 ? "r" + r + "c" + c : r * 0.5 + c);
    big.push(row);
  }
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(big), "Large");
  return wb;
}

const wb = cellsBook();
fs.writeFileSync(path.join(out, "sheetjs_cells.xls"), XLSX.write(wb, { type: "buffer", bookType: "biff8" }));
fs.writeFileSync(path.join(out, "sheetjs_sst.xls"),
  XLSX.write(wb, { type: "buffer", bookType: "biff8", bookSST: true }));

// A small workbook of SheetJS: its Workbook stream is short.
const small = XLSX.utils.book_new();
XLSX.utils.book_append_sheet(small, XLSX.utils.aoa_to_sheet([["A", "B"], [1, "one"], [2, "two"]]), "Small");
fs.writeFileSync(path.join(out, "sheetjs_small.xls"), XLSX.write(small, { type: "buffer", bookType: "biff8" }));

// The hand-made records in the mini stream (the stream is under 4096 bytes).
const biff = fs.readFileSync(path.join(out, "handmade_records.biff"));
const cfb = CFB.utils.cfb_new();
CFB.utils.cfb_add(cfb, "/Workbook", biff);
fs.writeFileSync(path.join(out, "handmade_mini.xls"), CFB.write(cfb, { type: "buffer", fileType: "cfb" }));
