#!/usr/bin/python3
"""Converts the TensorFlow.js graph model that extract.mjs wrote (model.json and its uint8
weight shards) into an ONNX model that OpenCV's DNN module runs.

    /usr/bin/python3 scripts/look/convert.py SOURCE_DIR OUT.onnx

Needs Debian's python3-onnx and python3-numpy. The weights are de-quantized exactly as
TensorFlow.js loads them (value = q * scale + min, computed in double, stored as float32).
Every operation of the graph is kept as it is, its input scaling included (MobileNetV2Mid
maps its input x to x * 2 - 1 itself), so the ONNX model takes what nsfwjs's classify gives
its model: one picture as float32 [1, 3, 224, 224] (channels first, RGB, values 0..1), and
gives the five class probabilities [1, 5]: Drawing, Hentai, Neutral, Porn, Sexy.
"""
import base64
import json
import math
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

# Opset 10 keeps Clip's bounds as attributes, the form OpenCV's importer reads.
OPSET = 10
SOURCE_NOTE = ("npm package nsfwjs 4.4.0, dist/models/mobilenet_v2_mid (MobileNetV2Mid; MIT "
               "License, Copyright (c) 2019 Infinite Red, Inc.)")


def load_weights(source_dir, manifest):
    """name -> float32 array, de-quantized as TensorFlow.js does."""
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


def text(attr):
    return base64.b64decode(attr["s"]).decode()


def ints(attr):
    return [int(i) for i in attr["list"].get("i", [])]


def same_pads(size, kernel, stride):
    """TensorFlow's 'SAME' padding of one axis: (before, after), the odd pixel after."""
    out = math.ceil(size / stride)
    total = max((out - 1) * stride + kernel - size, 0)
    return total // 2, total - total // 2


class Builder:
    def __init__(self, weights):
        self.weights = weights
        self.used = set()
        self.nodes = []
        self.initializers = []
        self.shapes = {}   # tensor name -> (channels, height, width) or (features,)
        self.count = 0

    def weight(self, name):
        self.used.add(name)
        return self.weights[name]

    def constant(self, name, array):
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def node(self, op, inputs, output, **attrs):
        self.nodes.append(helper.make_node(op, inputs, [output], name=output, **attrs))
        return output

    def fresh(self, base):
        self.count += 1
        return f"t{self.count}_{base.rsplit('/', 1)[-1]}"


def convert(source_dir, out_path):
    model = json.load(open(os.path.join(source_dir, "model.json")))
    if model.get("format") != "graph-model":
        raise SystemExit(f"expected a TensorFlow.js graph model, found {model.get('format')}")
    weights = load_weights(source_dir, model["weightsManifest"])
    b = Builder(weights)
    tensor = {}   # graph node name -> ONNX tensor name

    def fused_tail(node, out, shape):
        """The operations fused after a convolution or product: a bias, then an activation."""
        fused = [base64.b64decode(s).decode() for s in node["attr"]["fused_ops"]["list"]["s"]]
        if not fused or fused[0] != "BiasAdd" or int(node["attr"]["num_args"]["i"]) != 1:
            raise SystemExit(f"{node['name']}: fused operations {fused} not handled")
        for op in fused[1:]:
            if op == "Relu6":
                out = b.node("Clip", [out], b.fresh(node["name"] + "/relu6"), min=0.0, max=6.0)
            elif op == "Relu":
                out = b.node("Relu", [out], b.fresh(node["name"] + "/relu"))
            else:
                raise SystemExit(f"{node['name']}: fused {op} not handled")
            b.shapes[out] = shape
        return out

    for node in model["modelTopology"]["node"]:
        op, name, attr = node["op"], node["name"], node.get("attr", {})
        inputs = node.get("input", [])
        if op == "Const":
            continue
        if op == "Placeholder":
            _, h, w, c = (int(d["size"]) for d in attr["shape"]["shape"]["dim"])
            tensor[name] = "input"
            b.shapes["input"] = (c, h, w)
            continue
        source = tensor.get(inputs[0]) if inputs else None

        if op in ("Mul", "Sub", "AddV2") and inputs[0] in weights or \
                op in ("Mul", "Sub") and inputs[1] in weights:
            # An input scaling by scalars: x * a, x - a (the constant on either side).
            const_first = inputs[0] in weights
            value = b.weight(inputs[0] if const_first else inputs[1])
            if value.shape != ():
                raise SystemExit(f"{name}: only scalar constants handled")
            other = tensor[inputs[1] if const_first else inputs[0]]
            if op == "Sub" and const_first:
                raise SystemExit(f"{name}: constant minus tensor not handled")
            onnx_op = {"Mul": "Mul", "Sub": "Sub", "AddV2": "Add"}[op]
            const = b.constant(b.fresh(name + "/value"), value.reshape(1).astype(np.float32))
            out = b.node(onnx_op, [other, const], b.fresh(name))
            b.shapes[out] = b.shapes[other]
        elif op in ("_FusedConv2D", "FusedDepthwiseConv2dNative"):
            if text(attr["data_format"]) != "NHWC" or ints(attr["dilations"]) != [1, 1, 1, 1]:
                raise SystemExit(f"{name}: data format or dilation not handled")
            c, h, w = b.shapes[source]
            kernel = b.weight(inputs[1])
            bias = b.weight(inputs[2])
            kh, kw = kernel.shape[0], kernel.shape[1]
            _, sh, sw, _ = ints(attr["strides"])
            padding = text(attr["padding"])
            if padding == "SAME":
                pt, pb = same_pads(h, kh, sh)
                pl, pr = same_pads(w, kw, sw)
            elif padding == "VALID":
                pt = pb = pl = pr = 0
            else:
                raise SystemExit(f"{name}: padding {padding} not handled")
            if op == "_FusedConv2D":
                onnx_kernel = kernel.transpose(3, 2, 0, 1)     # kh, kw, in, out -> out, in, kh, kw
                group, out_c = 1, kernel.shape[3]
            else:
                mult = kernel.shape[3]                         # kh, kw, in, multiplier
                # Output channel c * mult + m comes from input channel c.
                onnx_kernel = kernel.reshape(kh, kw, c * mult).transpose(2, 0, 1)
                onnx_kernel = onnx_kernel.reshape(c * mult, 1, kh, kw)
                group, out_c = c, c * mult
            conv = b.fresh(name)
            out = b.node("Conv", [source, b.constant(conv + "/W", onnx_kernel),
                                  b.constant(conv + "/B", bias)], conv,
                         kernel_shape=[kh, kw], strides=[sh, sw], pads=[pt, pl, pb, pr],
                         group=group)
            shape = (out_c, (h + pt + pb - kh) // sh + 1, (w + pl + pr - kw) // sw + 1)
            b.shapes[out] = shape
            out = fused_tail(node, out, shape)
        elif op == "AddV2":
            out = b.node("Add", [tensor[i] for i in inputs], b.fresh(name))
            b.shapes[out] = b.shapes[tensor[inputs[0]]]
        elif op == "AvgPool":
            c, h, w = b.shapes[source]
            _, kh, kw, _ = ints(attr["ksize"])
            _, sh, sw, _ = ints(attr["strides"])
            if text(attr["padding"]) != "VALID" or text(attr["data_format"]) != "NHWC":
                raise SystemExit(f"{name}: pooling variant not handled")
            out = b.node("AveragePool", [source], b.fresh(name), kernel_shape=[kh, kw],
                         strides=[sh, sw])
            b.shapes[out] = (c, (h - kh) // sh + 1, (w - kw) // sw + 1)
        elif op == "Squeeze":
            c, h, w = b.shapes[source]
            if ints(attr["squeeze_dims"]) != [1, 2] or (h, w) != (1, 1):
                raise SystemExit(f"{name}: squeeze not handled")
            # With one pixel left, channels first and channels last flatten alike.
            out = b.node("Flatten", [source], b.fresh(name), axis=1)
            b.shapes[out] = (c,)
        elif op == "_FusedMatMul":
            if attr["transpose_a"]["b"] or attr["transpose_b"]["b"]:
                raise SystemExit(f"{name}: transposed product not handled")
            kernel = b.weight(inputs[1])   # in, out
            bias = b.weight(inputs[2])
            gemm = b.fresh(name)
            # Stored [out, in] with transB, the form OpenCV's importer reads.
            out = b.node("Gemm", [source, b.constant(gemm + "/W", kernel.T),
                                  b.constant(gemm + "/B", bias)], gemm, transB=1)
            b.shapes[out] = (kernel.shape[1],)
            out = fused_tail(node, out, b.shapes[out])
        elif op == "Softmax":
            out = b.node("Softmax", [source], b.fresh(name), axis=1)
            b.shapes[out] = b.shapes[source]
        elif op == "Identity":
            out = source
        else:
            raise SystemExit(f"{name}: operation {op} not handled")
        tensor[name] = out

    unused = set(weights) - b.used
    if unused:
        raise SystemExit(f"weights left unused: {sorted(unused)}")
    final = tensor["Identity"]
    b.nodes.append(helper.make_node("Identity", [final], ["probabilities"], name="probabilities"))
    c, h, w = b.shapes["input"]
    graph = helper.make_graph(
        b.nodes, "nsfw_mobilenet_v2_mid",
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


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit("usage: convert.py SOURCE_DIR OUT.onnx")
    convert(sys.argv[1], sys.argv[2])
