#!/usr/bin/python3
"""Converts the Keras layers model that extract.mjs wrote (model.json and its uint8 weight
shards) into an ONNX model that OpenCV's DNN module runs.

    /usr/bin/python3 scripts/look/convert.py SOURCE_DIR OUT.onnx

Needs Debian's python3-onnx and python3-numpy. The weights are de-quantized exactly as
TensorFlow.js loads them (value = q * scale + min, computed in double, stored as float32).
The ONNX model takes one picture as float32 [1, 3, 224, 224] (channels first, RGB, values
0..1) and gives the five class probabilities [1, 5]: Drawing, Hentai, Neutral, Porn, Sexy.
"""
import json
import math
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

# Opset 10 keeps Clip's bounds as attributes, the form OpenCV's importer reads.
OPSET = 10
SOURCE_NOTE = ("npm package nsfwjs 4.4.0, dist/models/mobilenet_v2 (MIT License, "
               "Copyright (c) 2019 Infinite Red, Inc.)")


def load_weights(source_dir, manifest):
    """name -> float32 array in the Keras layout, de-quantized as TensorFlow.js does."""
    weights = {}
    for group in manifest:
        data = b"".join(open(os.path.join(source_dir, p), "rb").read() for p in group["paths"])
        offset = 0
        for spec in group["weights"]:
            if spec["dtype"] != "float32":
                raise SystemExit(f"unexpected weight type {spec['dtype']} of {spec['name']}")
            count = int(np.prod(spec["shape"], dtype=np.int64))
            quant = spec.get("quantization")
            if quant is None:
                values = np.frombuffer(data, dtype="<f4", count=count, offset=offset)
                offset += 4 * count
            else:
                if quant["dtype"] != "uint8":
                    raise SystemExit(f"unexpected quantization {quant['dtype']} of {spec['name']}")
                q = np.frombuffer(data, dtype=np.uint8, count=count, offset=offset)
                offset += count
                values = (q.astype(np.float64) * quant["scale"] + quant["min"]).astype(np.float32)
            weights[spec["name"]] = values.reshape(spec["shape"])
        if offset != len(data):
            raise SystemExit(f"weight data is {len(data)} bytes, the manifest names {offset}")
    return weights


class Builder:
    def __init__(self, weights):
        self.weights = weights
        self.used = set()
        self.nodes = []
        self.initializers = []
        self.shapes = {}   # tensor name -> (channels, height, width)

    def weight(self, name):
        self.used.add(name)
        return self.weights[name]

    def constant(self, name, array):
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def node(self, op, inputs, output, **attrs):
        self.nodes.append(helper.make_node(op, inputs, [output], name=output, **attrs))
        return output


def same_pads(size, kernel, stride):
    """TensorFlow's 'same' padding of one axis: (before, after), the odd pixel after."""
    out = math.ceil(size / stride)
    total = max((out - 1) * stride + kernel - size, 0)
    return total // 2, total - total // 2


def convert(source_dir, out_path):
    model = json.load(open(os.path.join(source_dir, "model.json")))
    config = model["modelTopology"]["model_config"]["config"]
    weights = load_weights(source_dir, model["weightsManifest"])
    b = Builder(weights)

    layers = config["layers"]
    (input_name, _, _), = config["input_layers"]
    (output_layer, _, _), = config["output_layers"]
    # Keras output name -> ONNX tensor; zero paddings wait to be folded into their conv.
    tensor = {}
    pending_pad = {}

    for layer in layers:
        kind = layer["class_name"]
        name = layer["name"]
        cfg = layer["config"]
        inbound = [n[0] for n in layer["inbound_nodes"][0]] if layer["inbound_nodes"] else []
        if kind == "InputLayer":
            _, h, w, c = cfg["batch_input_shape"]
            tensor[name] = "input"
            b.shapes["input"] = (c, h, w)
            continue
        source = tensor[inbound[0]] if inbound else None
        pad_before = pending_pad.get(inbound[0]) if inbound else None

        if kind == "ZeroPadding2D":
            (top, bottom), (left, right) = cfg["padding"]
            pending_pad[name] = (top, left, bottom, right)
            tensor[name] = source
            continue
        if pad_before is not None and kind not in ("Conv2D", "DepthwiseConv2D"):
            raise SystemExit(f"{name}: zero padding before a {kind} is not handled")

        if kind in ("Conv2D", "DepthwiseConv2D"):
            c, h, w = b.shapes[source]
            kh, kw = cfg["kernel_size"]
            sh, sw = cfg["strides"]
            if cfg["dilation_rate"] != [1, 1] or cfg["data_format"] != "channels_last":
                raise SystemExit(f"{name}: dilation or data format not handled")
            top, left, bottom, right = pad_before or (0, 0, 0, 0)
            h, w = h + top + bottom, w + left + right
            if cfg["padding"] == "same":
                pt, pb = same_pads(h, kh, sh)
                pl, pr = same_pads(w, kw, sw)
            elif cfg["padding"] == "valid":
                pt = pb = pl = pr = 0
            else:
                raise SystemExit(f"{name}: padding {cfg['padding']} not handled")
            pads = [top + pt, left + pl, bottom + pb, right + pr]
            if kind == "Conv2D":
                kernel = b.weight(f"{name}/kernel")             # kh, kw, in, out
                onnx_kernel = kernel.transpose(3, 2, 0, 1)     # out, in, kh, kw
                group = 1
                out_c = cfg["filters"]
            else:
                kernel = b.weight(f"{name}/depthwise_kernel")   # kh, kw, in, multiplier
                mult = cfg["depth_multiplier"]
                # Output channel c * mult + m comes from input channel c.
                onnx_kernel = kernel.reshape(kh, kw, c * mult).transpose(2, 0, 1)
                onnx_kernel = onnx_kernel.reshape(c * mult, 1, kh, kw)
                group = c
                out_c = c * mult
            inputs = [source, b.constant(f"{name}/W", onnx_kernel)]
            if cfg["use_bias"]:
                inputs.append(b.constant(f"{name}/B", b.weight(f"{name}/bias")))
            out = b.node("Conv", inputs, name, kernel_shape=[kh, kw], strides=[sh, sw],
                         pads=pads, group=group)
            oh = (h + pt + pb - kh) // sh + 1
            ow = (w + pl + pr - kw) // sw + 1
            b.shapes[out] = (out_c, oh, ow)
            out = activation(b, out, cfg.get("activation", "linear"))
        elif kind == "BatchNormalization":
            if cfg["axis"] not in (-1, 3) or not cfg["center"] or not cfg["scale"]:
                raise SystemExit(f"{name}: batch normalization variant not handled")
            inputs = [source] + [b.constant(f"{name}/{p}", b.weight(f"{name}/{p}"))
                                 for p in ("gamma", "beta", "moving_mean", "moving_variance")]
            out = b.node("BatchNormalization", inputs, name, epsilon=float(cfg["epsilon"]))
            b.shapes[out] = b.shapes[source]
        elif kind == "ReLU":
            if cfg.get("negative_slope", 0) != 0 or cfg.get("threshold", 0) != 0:
                raise SystemExit(f"{name}: leaky or thresholded ReLU not handled")
            if cfg.get("max_value") is None:
                out = b.node("Relu", [source], name)
            else:
                out = b.node("Clip", [source], name, min=0.0, max=float(cfg["max_value"]))
            b.shapes[out] = b.shapes[source]
        elif kind == "Add":
            out = b.node("Add", [tensor[n] for n in inbound], name)
            b.shapes[out] = b.shapes[tensor[inbound[0]]]
        elif kind in ("AveragePooling2D", "GlobalAveragePooling2D"):
            c, h, w = b.shapes[source]
            if kind == "GlobalAveragePooling2D":
                out = b.node("GlobalAveragePool", [source], name + "/pool")
                b.shapes[out] = (c, 1, 1)
                out = b.node("Flatten", [out], name, axis=1)
                b.shapes[out] = (c,)
            else:
                if cfg["padding"] != "valid":
                    raise SystemExit(f"{name}: pooling padding not handled")
                kh, kw = cfg["pool_size"]
                sh, sw = cfg["strides"]
                out = b.node("AveragePool", [source], name, kernel_shape=[kh, kw],
                             strides=[sh, sw])
                b.shapes[out] = (c, (h - kh) // sh + 1, (w - kw) // sw + 1)
        elif kind == "Flatten":
            c, h, w = b.shapes[source]
            # Keras flattens channels last; with one pixel left the orders agree.
            if (h, w) != (1, 1):
                raise SystemExit(f"{name}: flattening a {h}x{w} map not handled")
            out = b.node("Flatten", [source], name, axis=1)
            b.shapes[out] = (c,)
        elif kind == "Dense":
            kernel = b.weight(f"{name}/kernel")   # in, out
            # Stored [out, in] with transB, the form OpenCV's importer reads.
            inputs = [source, b.constant(f"{name}/W", kernel.T)]
            if cfg["use_bias"]:
                inputs.append(b.constant(f"{name}/B", b.weight(f"{name}/bias")))
            else:
                inputs.append(b.constant(f"{name}/B", np.zeros(kernel.shape[1], np.float32)))
            out = b.node("Gemm", inputs, name, transB=1)
            b.shapes[out] = (kernel.shape[1],)
            out = activation(b, out, cfg["activation"])
        elif kind == "Dropout":
            out = source   # nothing at inference
        elif kind == "Activation":
            out = activation(b, source, cfg["activation"])
        else:
            raise SystemExit(f"{name}: layer {kind} not handled")
        tensor[name] = out

    unused = set(weights) - b.used
    if unused:
        raise SystemExit(f"weights left unused: {sorted(unused)}")
    final = tensor[output_layer]
    b.nodes.append(helper.make_node("Identity", [final], ["probabilities"], name="probabilities"))
    c, h, w = b.shapes["input"]
    graph = helper.make_graph(
        b.nodes, "nsfw_mobilenet_v2",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, c, h, w])],
        [helper.make_tensor_value_info("probabilities", TensorProto.FLOAT,
                                       [1, b.shapes[final][0]])],
        b.initializers)
    onnx_model = helper.make_model(graph, producer_name="vexilo scripts/look/convert.py",
                                   opset_imports=[helper.make_opsetid("", OPSET)])
    onnx_model.ir_version = 7
    onnx_model.doc_string = ("Picture classifier (Drawing, Hentai, Neutral, Porn, Sexy) from "
                             + SOURCE_NOTE + "; input RGB 0..1, channels first.")
    helper.set_model_props(onnx_model, {"classes": "Drawing,Hentai,Neutral,Porn,Sexy",
                                        "source": SOURCE_NOTE})
    onnx.checker.check_model(onnx_model)
    onnx.save(onnx_model, out_path)
    print(f"wrote {out_path}: {len(b.nodes)} nodes, {len(b.initializers)} weight tensors")


def activation(b, tensor_name, kind):
    if kind in (None, "linear"):
        return tensor_name
    shape = b.shapes[tensor_name]
    if kind == "relu":
        out = b.node("Relu", [tensor_name], tensor_name + "/relu")
    elif kind == "softmax":
        out = b.node("Softmax", [tensor_name], tensor_name + "/softmax", axis=1)
    else:
        raise SystemExit(f"activation {kind} not handled")
    b.shapes[out] = shape
    return out


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit("usage: convert.py SOURCE_DIR OUT.onnx")
    convert(sys.argv[1], sys.argv[2])
