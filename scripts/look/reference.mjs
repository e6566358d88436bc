// Writes the reference probabilities of the picture classifier: nsfwjs 4.4.0 itself, on
// TensorFlow.js's cpu backend, classifies decoded pictures given as binary PPM files (P6,
// 8-bit RGB: the very pixels our own decoders made, so both sides start from the same data).
// nsfwjs scales them to 0..1 and resizes to 224 x 224 (bilinear, corners aligned) itself.
//
//   node scripts/look/reference.mjs NODE_MODULES PPM_DIR OUT.csv
// NODE_MODULES: the node_modules of `npm install nsfwjs@4.4.0 @tensorflow/tfjs@4.22.0`.
// Each line of OUT.csv: picture name (the PPM's name without .ppm), then the five
// probabilities in the model's order: Drawing, Hentai, Neutral, Porn, Sexy.
import { createRequire } from "node:module";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

const [modulesDir, ppmDir, outPath] = process.argv.slice(2).map((p) => resolve(p));
if (!modulesDir || !ppmDir || !outPath) {
    console.error("usage: node reference.mjs NODE_MODULES PPM_DIR OUT.csv");
    process.exit(2);
}
// Both through one require, so nsfwjs and this script share one TensorFlow.js.
const require = createRequire(join(modulesDir, "resolver.js"));
const tf = require("@tensorflow/tfjs");
const nsfwjs = require("nsfwjs");
for (const [name, version] of [["nsfwjs", "4.4.0"], ["@tensorflow/tfjs", "4.22.0"]]) {
    const found = JSON.parse(readFileSync(join(modulesDir, name, "package.json"), "utf8")).version;
    if (found !== version) {
        console.error(`expected ${name} ${version}, found ${found}`);
        process.exit(1);
    }
}

function readPpm(path) {
    const data = readFileSync(path);
    // "P6" width height maxval, separated by single white space characters.
    const header = data.subarray(0, 64).toString("latin1").match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
    if (!header) throw new Error(`${path}: not an 8-bit binary PPM`);
    const width = Number(header[1]);
    const height = Number(header[2]);
    const pixels = data.subarray(header[0].length);
    if (pixels.length !== width * height * 3) throw new Error(`${path}: wrong pixel count`);
    return { width, height, pixels };
}

await tf.setBackend("cpu");
const model = await nsfwjs.load("MobileNetV2");
const lines = [];
for (const file of readdirSync(ppmDir).filter((f) => f.endsWith(".ppm")).sort()) {
    const { width, height, pixels } = readPpm(join(ppmDir, file));
    // What tf.browser.fromPixels gives for a picture: int32 RGB, height x width x 3.
    const image = tf.tensor3d(Int32Array.from(pixels), [height, width, 3], "int32");
    const output = model.infer(image);
    const p = Array.from(await output.data());
    output.dispose();
    image.dispose();
    lines.push([file.slice(0, -4), ...p.map((v) => v.toFixed(7))].join(","));
    console.log(lines[lines.length - 1]);
}
writeFileSync(outPath, lines.join("\n") + "\n");
