// Writes the picture classifier MobileNetV2Mid of the npm package nsfwjs as plain files:
// model.json (the TensorFlow.js graph model: its operations and the weights manifest) and
// its weight shards group1-shard*of2 (raw bytes). The package ships them wrapped in
// JavaScript modules (dist/models/mobilenet_v2_mid/*.min.js: an object literal and base64
// strings).
//
//   node scripts/look/extract.mjs PACKAGE_DIR OUT_DIR
// PACKAGE_DIR: node_modules/nsfwjs of `npm install nsfwjs@4.4.0`.
import { createRequire } from "node:module";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

const [packageDir, outDir] = process.argv.slice(2).map((p) => resolve(p));
if (!packageDir || !outDir) {
    console.error("usage: node extract.mjs PACKAGE_DIR OUT_DIR");
    process.exit(2);
}
const pkg = JSON.parse(readFileSync(join(packageDir, "package.json"), "utf8"));
if (pkg.name !== "nsfwjs" || pkg.version !== "4.4.0") {
    console.error(`expected nsfwjs 4.4.0, found ${pkg.name} ${pkg.version}`);
    process.exit(1);
}
const require = createRequire(import.meta.url);
const modelDir = join(packageDir, "dist/models/mobilenet_v2_mid");
const model = require(join(modelDir, "model.min.js"));
mkdirSync(outDir, { recursive: true });
writeFileSync(join(outDir, "model.json"), JSON.stringify(model, null, 1));
for (const group of model.weightsManifest) {
    for (const path of group.paths) {
        const base64 = require(join(modelDir, `${path}.min.js`));
        writeFileSync(join(outDir, path), Buffer.from(base64, "base64"));
    }
}
console.log(`wrote ${outDir}/model.json and its weights`);
