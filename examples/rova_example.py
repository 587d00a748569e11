#!/usr/bin/env python3
"""Read and change router configuration from Python with the rova module.

Usage: rova_example.py CONFIG_DIR

CONFIG_DIR holds configuration packages (examples/config).  It is copied to
a temporary directory first, so the changes made here never touch it.  The
module (python/ in the source tree, or installed with pip) finds librova by
$ROVA_LIBRARY or on the loader's search path:

    ROVA_LIBRARY=build/try/src/librova.so PYTHONPATH=python \\
        python3 examples/rova_example.py examples/config
"""

import shutil
import sys
import tempfile
from pathlib import Path

import rova


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="rova-example-") as work:
        dirs = {"confdir": Path(work, "config"), "savedir": Path(work, "save"),
                "conf2dir": ""}  # "" keeps libuci's override directory out
        shutil.copytree(argv[1], dirs["confdir"])

        with rova.Context(**dirs) as config:
            print("radios:", config.count_sections("wireless", "radio"))
            print("lan address:", config.get("network", "lan", "address"))
            print("lan mtu:", config.get_int("network", "lan", "mtu", 1500))
            print("lan dns:", config.get_list("network", "lan", "dns"))
            print("first zone:", config.get_path("firewall", "@zone[0]", "name"))
            print("missing option:", config.get("network", "lan", "no_such_option"))
            print("visitors isolated:", config.get_bool("wireless", "visitors", "isolate", False))
            for section in config.sections("firewall"):
                if section.type == "zone":
                    print(f"zone {section.name}:", section.options["name"],
                          section.options["network"])

            # Changes stay in this context until the package is committed;
            # a refused one raises a rova.Error saying what was missing or
            # refused (here rova.NotFoundError).
            config.set("network", "lan", "address", "192.168.30.1")
            config.set("network", "lan", "mtu", 1492)
            config.add_list("network", "lan", "dns", "198.51.100.7")
            config.commit("network")
            try:
                config.commit("no_such_package")
            except rova.NotFoundError as error:
                print("error:", error)

        # A new context reads what was committed.
        with rova.Context(**dirs) as config:
            print("lan address now:", config.get("network", "lan", "address"))
            print("lan mtu now:", config.get_int("network", "lan", "mtu", 1500))
            print("lan dns now:", config.get_list("network", "lan", "dns"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
