#!/usr/bin/env bash
# Regenerates src/text/TextTables.cpp from this machine's data: glibc iconv's
# GBK and OpenCC's character tables (TSCharacters, STCharacters; Debian packages
# libc6 and libopencc-data; opencc provides opencc_dict). Run from anywhere;
# the result is committed as source.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
opencc_dict -i /usr/share/opencc/TSCharacters.ocd2 -o "$work/ts.txt" -f ocd2 -t text
opencc_dict -i /usr/share/opencc/STCharacters.ocd2 -o "$work/st.txt" -f ocd2 -t text
"${CXX:-c++}" -std=c++20 -O2 -Wall -Wextra "$root/tools/text/gen_text_tables.cpp" -o "$work/gen"
"$work/gen" "$work/ts.txt" "$work/st.txt" > "$work/TextTables.cpp"
mv "$work/TextTables.cpp" "$root/src/text/TextTables.cpp"
