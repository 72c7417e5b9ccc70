#!/usr/bin/env python3
"""Checks the sample game's data and scripts against the engine's sources:
- every script table the engine registers (scriptlib/ScriptTables.cpp) is called by a script or handler text;
- every object type name the factory makes (scene/GameObjectFactory.cpp) appears in a pack or level file;
- every texture, sound, font, particle effect and cursor ID used is in its index, and every file an index
  names exists.
Usage: check_sample_data.py <source root> [<samples folder>]. Prints each fault and ends with status 1 when
there is one."""

import os
import re
import sys
import xml.etree.ElementTree as ET


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def files_under(folder, suffix):
    for root, _, names in os.walk(folder):
        for name in sorted(names):
            if name.endswith(suffix):
                yield os.path.join(root, name)


def script_tables(source):
    return re.findall(r'\{"([a-zA-Z.]+)", C\w+Lib::kEntries\}', read(os.path.join(source, "scriptlib/ScriptTables.cpp")))


def creatable_types(source):
    """The XML names of the types the factory makes: its name order, mapped through the type enum."""
    enum = re.findall(r"GameObjectType(\w+) = (\d+)", read(os.path.join(source, "scene/GameObjectTypes.h")))
    types_cpp = read(os.path.join(source, "scene/GameObjectTypes.cpp"))
    names = re.findall(r'"([A-Z_]*)"', types_cpp[types_cpp.index("sNames"):])
    by_enum = {kind: names[int(code)] for kind, code in enum if kind != "Count"}
    factory = read(os.path.join(source, "scene/GameObjectFactory.cpp"))
    order = factory[factory.index("kNameOrder"):]
    order = order[: order.index("};")]
    return [by_enum[kind] for kind in re.findall(r"GameObjectType(\w+)", order)]


def index_ids(assets, index, element):
    """The IDs of an index file and the files they name; faults for files that are not there."""
    faults = []
    ids = set()
    path = os.path.join(assets, index)
    for entry in ET.parse(path).getroot().iter(element):
        ids.add(entry.get("ID"))
        if not os.path.isfile(os.path.join(assets, entry.get("path", ""))):
            faults.append("%s: %s names the missing file %s" % (index, entry.get("ID"), entry.get("path")))
    return ids, faults


def main():
    source = os.path.abspath(sys.argv[1])
    samples = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(source, "samples"))
    assets = os.path.join(samples, "Assets")
    faults = []

    xml_files = list(files_under(assets, ".xml"))
    # The locale sheets (prefixes without a namespace) and the effect files hold no IDs of the indexes.
    skipped = (os.path.join(assets, "Locale"), os.path.join(assets, "Effects"))
    xml_files = [path for path in xml_files if not path.startswith(skipped)]
    documents = {path: ET.parse(path).getroot() for path in xml_files}
    # Script text: the Lua files and every handler attribute (on_*) of the XML files.
    code = [read(path) for path in files_under(assets, ".lua")]
    for root in documents.values():
        for element in root.iter():
            code += [value for name, value in element.attrib.items() if name.startswith("on_")]
    code = "\n".join(code)

    for table in script_tables(source):
        if not re.search(r"(?<![\w.])%s\.\w+\s*\(" % re.escape(table), code):
            faults.append("the script table %s is never called" % table)

    packs = [p for p in xml_files if re.search(r"(GUI|Locations|Levels)%s[^%s]+%s\w+\.xml$" % ((re.escape(os.sep),) * 3), p)]
    used_tags = {element.tag for path in packs for element in documents[path].iter()}
    for name in creatable_types(source):
        if name not in used_tags:
            faults.append("no pack or level file has an object of the type %s" % name)

    textures, more = index_ids(assets, "textures.xml", "TEXTURE")
    faults += more
    sounds, more = index_ids(assets, "sounds.xml", "SOUND")
    faults += more
    fonts, more = index_ids(assets, "fonts.xml", "FONT")
    faults += more
    effects, more = index_ids(assets, "particles.xml", "EFFECT")
    faults += more
    cursors_root = documents[os.path.join(assets, "Cursors", "Cursors.xml")]
    cursors = {sprite.get("name") for sprite in cursors_root.iter("SPRITE")}
    for name in (cursors_root.get("default_system_cursor"),):
        if name and not os.path.isfile(os.path.join(assets, "SystemCursors", name)):
            faults.append("Cursors.xml: the system cursor %s is missing" % name)

    # The IDs each attribute names, and the index they must be in.
    kinds = {"default_texture": textures, "texture": textures, "font": fonts, "item_font": fonts,
             "selitem_font": fonts, "hint_font_id": fonts, "data": sounds, "particle_system": effects,
             "cursor": cursors, "default_cursor": cursors}
    for path, root in documents.items():
        for element in root.iter():
            for attribute, ids in kinds.items():
                value = element.get(attribute)
                if value and value not in ids:
                    faults.append("%s: %s=\"%s\" is in no index" % (os.path.relpath(path, samples), attribute, value))
    for call, ids in (("playSound", sounds), ("playMusic", sounds), ("playMusicByID", sounds), ("load", sounds)):
        for value in re.findall(r"sound\.%s\('([^']+)'" % call, code):
            if value not in ids:
                faults.append("sound.%s('%s'): no such sound ID" % (call, value))

    for fault in faults:
        print(fault)
    print("%d faults in the sample's data" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
