#!/usr/bin/env python3
"""Whether two job streams' inspections (qelprint inspect --json) hold the same pages: every
field of every page and page image alike but where each lies in its stream (and its picture's
file name). same_pages.py A.json B.json; on a difference both are printed to standard error."""
import json
import sys


def pages(path):
    report = json.load(open(path))
    out = []
    for page in (p for j in report["jobs"] for d in j["documents"] for p in d["pages"]):
        page = {k: v for k, v in page.items() if k != "offset"}
        page["images"] = [{k: v for k, v in i.items() if k not in ("offset", "png")}
                          for i in page["images"]]
        out.append(page)
    return out


one, other = pages(sys.argv[1]), pages(sys.argv[2])
if one != other or not one:
    print(json.dumps(one, indent=1), json.dumps(other, indent=1), sep="\n", file=sys.stderr)
    sys.exit(1)
