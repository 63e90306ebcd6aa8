"""CMakePresets.json agrees with cmake/targets.txt, which a JSON file cannot
read: each machine's preset builds for it with the toolchain of its kind,
and can be built, tested and run as a workflow; no preset names a machine
the table lacks."""
import json
import os
import unittest

from targets import TARGETS

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
with open(os.path.join(SOURCE, "CMakePresets.json")) as _f:
    PRESETS = json.load(_f)
CONFIGURE = {p["name"]: p for p in PRESETS["configurePresets"]}


def resolved(name, field):
    """A field of a configure preset as CMake resolves it: its own, else its
    parents' in order; cache variables merged, nearer ones first."""
    preset = CONFIGURE[name]
    parents = preset.get("inherits", [])
    parents = [parents] if isinstance(parents, str) else parents
    if field == "cacheVariables":
        merged = {}
        for parent in reversed(parents):
            merged.update(resolved(parent, field))
        return {**merged, **preset.get(field, {})}
    if field in preset:
        return preset[field]
    return next((v for v in (resolved(p, field) for p in parents) if v is not None), None)


class Presets(unittest.TestCase):
    def test_each_machine_has_its_preset(self):
        # The release is built on x86-64, which builds for itself.
        for target in TARGETS:
            with self.subTest(machine=target.name):
                native = target.arch == "amd64"
                self.assertFalse(CONFIGURE[target.name].get("hidden", False))
                variables = resolved(target.name, "cacheVariables")
                self.assertEqual(variables.get("WOL_TARGET"), None if native else target.name)
                self.assertEqual(variables.get("WOL_STATIC"), "ON")
                kind = "mingw" if target.windows else "cross"
                self.assertEqual(resolved(target.name, "toolchainFile"),
                                 None if native else f"${{sourceDir}}/cmake/debian-{kind}.cmake")
                for presets in ["buildPresets", "testPresets", "workflowPresets"]:
                    self.assertIn(target.name, [p["name"] for p in PRESETS[presets]], presets)

    def test_no_preset_names_a_machine_the_table_lacks(self):
        names = {target.name for target in TARGETS}
        for name in CONFIGURE:
            named = resolved(name, "cacheVariables").get("WOL_TARGET")
            if named is not None:
                self.assertIn(named, names, name)


if __name__ == "__main__":
    unittest.main()
