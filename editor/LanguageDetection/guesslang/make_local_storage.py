#!/usr/bin/env python3
"""Turns a TensorFlow.js graph model (model.json and its weight shards) into the items that
TensorFlow.js's local-storage model store reads: one JSON object whose keys are the item names
under the model's local-storage path ("info", "model_topology", "weight_specs", "weight_data",
"model_metadata") and whose values are the items' stored texts.

usage: make_local_storage.py <model.json> <output.json>
"""
import base64
import datetime
import json
import os
import sys


def main(model_path, output_path):
    with open(model_path, encoding="utf-8") as f:
        model = json.load(f)
    folder = os.path.dirname(os.path.abspath(model_path))
    weight_specs = []
    weight_data = b""
    for group in model["weightsManifest"]:
        for path in group["paths"]:
            with open(os.path.join(folder, path), "rb") as shard:
                weight_data += shard.read()
        weight_specs.extend(group["weights"])
    compact = dict(separators=(",", ":"), ensure_ascii=True)
    topology = json.dumps(model["modelTopology"], **compact)
    specs = json.dumps(weight_specs, **compact)
    metadata = {k: model[k] for k in ("format", "generatedBy", "convertedBy", "signature",
                                      "userDefinedMetadata", "modelInitializer",
                                      "initializerSignature", "trainingConfig") if k in model}
    info = {
        "dateSaved": datetime.datetime(2000, 1, 1).isoformat() + "Z",
        "modelTopologyType": "JSON",
        "modelTopologyBytes": len(topology.encode("utf-8")),
        "weightSpecsBytes": len(specs.encode("utf-8")),
        "weightDataBytes": len(weight_data),
    }
    items = {
        "info": json.dumps(info, **compact),
        "model_topology": topology,
        "weight_specs": specs,
        "weight_data": base64.b64encode(weight_data).decode("ascii"),
        "model_metadata": json.dumps(metadata, **compact),
    }
    tmp = output_path + ".tmp"
    os.makedirs(os.path.dirname(os.path.abspath(output_path)), exist_ok=True)
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(items, f, **compact)
    os.replace(tmp, output_path)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
