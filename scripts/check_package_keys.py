#!/usr/bin/env python3
"""Checks that `rosdep install --from-paths src --ignore-src` can resolve every
dependency of this repository's packages: each key of each package.xml is a
name rosdep knows for Humble (one a line in the keys file) or a package of
this repository.

    python3 scripts/check_package_keys.py <rosdep keys file>
"""
import pathlib
import sys
import xml.etree.ElementTree as ElementTree

DEPENDENCY_TAGS = ('depend', 'build_depend', 'build_export_depend', 'buildtool_depend',
                   'buildtool_export_depend', 'exec_depend', 'test_depend', 'doc_depend')


def main(keys_file):
    repository = pathlib.Path(__file__).resolve().parent.parent
    manifests = sorted(p for p in repository.glob('*/package.xml'))
    known = set(pathlib.Path(keys_file).read_text().split())
    known |= {ElementTree.parse(p).getroot().findtext('name') for p in manifests}
    unknown = []
    for manifest in manifests:
        for tag in DEPENDENCY_TAGS:
            for element in ElementTree.parse(manifest).getroot().iter(tag):
                if element.text.strip() not in known:
                    unknown.append(f'{manifest.relative_to(repository)}: <{tag}>{element.text.strip()}')
    for line in unknown:
        print(f'rosdep has no key {line}', file=sys.stderr)
    print(f'{len(manifests)} package.xml files; keys rosdep cannot resolve: {len(unknown)}')
    return 1 if unknown else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
