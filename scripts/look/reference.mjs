// Writes the reference probabilities of the picture classifier: nsfwjs 4.4.0 itself
// (MobileNetV2Mid, TensorFlow.js's cpu backend) classifies pictures that it decodes itself
// at full size: JPEG with jpeg-js (as nsfwjs's own regression test does, alpha dropped),
// PNG with pngjs, transparent pixels put over white. nsfwjs's classify then scales them to
// 0..1 and resizes to 224 x 224 (bilinear, corners aligned) itself.
//
//   node scripts/look/reference.mjs NODE_MODULES INPUT_DIR OUT.csv
//   node scripts/look/reference.mjs NODE_MODULES --jpeg-to-png IN.jpg OUT.png
// (the second writes jpeg-js's pixels of a JPEG as a PNG, for a turn by another program)
// NODE_MODULES: the node_modules of
//   `npm install nsfwjs@4.4.0 @tensorflow/tfjs@4.22.0 jpeg-js@0.4.4 pngjs@7.0.0`.
// INPUT_DIR: NAME.jpg and NAME.png files (make_reference.sh makes them); each line of
// OUT.csv: NAME, then the five probabilities in the model's order: Drawing, Hentai,
// Neutral, Porn, Sexy.
import { createRequire } from "node:module";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

const toPng = process.argv[3] === "--jpeg-to-png";
const [modulesDir, inputDir, outPath] = process.argv.slice(2).filter((a) => a !== "--jpeg-to-png")
    .map((p) => resolve(p));
if (!modulesDir || !inputDir || !outPath) {
    console.error("usage: node reference.mjs NODE_MODULES INPUT_DIR OUT.csv");
    process.exit(2);
}
// All through one require, so nsfwjs and this script share one TensorFlow.js.
const require = createRequire(join(modulesDir, "resolver.js"));
const tf = require("@tensorflow/tfjs");
const nsfwjs = require("nsfwjs");
const jpeg = require("jpeg-js");
const { PNG } = require("pngjs");
for (const [name, version] of [["nsfwjs", "4.4.0"], ["@tensorflow/tfjs", "4.22.0"],
                               ["jpeg-js", "0.4.4"], ["pngjs", "7.0.0"]]) {
    const found = JSON.parse(readFileSync(join(modulesDir, name, "package.json"), "utf8")).version;
    if (found !== version) {
        console.error(`expected ${name} ${version}, found ${found}`);
        process.exit(1);
    }
}

// RGBA (not premultiplied) to RGB over white, rounded as the program does it.
function overWhite(rgba, width, height) {
    const rgb = new Int32Array(width * height * 3);
    for (let i = 0; i < width * height; i++) {
        const a = rgba[i * 4 + 3];
        for (let c = 0; c < 3; c++)
            rgb[i * 3 + c] = Math.floor((rgba[i * 4 + c] * a + 255 * (255 - a) + 127) / 255);
    }
    return rgb;
}

function decode(path) {
    const data = readFileSync(path);
    if (path.endsWith(".jpg")) {
        // As nsfwjs's regression test: full size, alpha dropped.
        const image = jpeg.decode(data, { useTArray: true, maxMemoryUsageInMB: 1024 });
        const rgb = new Int32Array(image.width * image.height * 3);
        for (let i = 0; i < image.width * image.height; i++)
            for (let c = 0; c < 3; c++) rgb[i * 3 + c] = image.data[i * 4 + c];
        return { width: image.width, height: image.height, rgb };
    }
    const png = PNG.sync.read(data);
    return { width: png.width, height: png.height, rgb: overWhite(png.data, png.width, png.height) };
}

if (toPng) {
    const image = jpeg.decode(readFileSync(inputDir), { useTArray: true, maxMemoryUsageInMB: 1024 });
    const png = new PNG({ width: image.width, height: image.height });
    png.data = Buffer.from(image.data);   // RGBA, alpha 255
    writeFileSync(outPath, PNG.sync.write(png));
    process.exit(0);
}

await tf.setBackend("cpu");
const model = await nsfwjs.load("MobileNetV2Mid");
const lines = [];
for (const file of readdirSync(inputDir).filter((f) => /\.(jpg|png)$/.test(f)).sort()) {
    const { width, height, rgb } = decode(join(inputDir, file));
    // What tf.browser.fromPixels gives for a picture: int32 RGB, height x width x 3.
    const image = tf.tensor3d(rgb, [height, width, 3], "int32");
    const output = model.infer(image);
    const p = Array.from(await output.data());
    output.dispose();
    image.dispose();
    lines.push([file.slice(0, -4), ...p.map((v) => v.toFixed(7))].join(","));
    console.log(lines[lines.length - 1]);
}
writeFileSync(outPath, lines.join("\n") + "\n");
