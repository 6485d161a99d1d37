#!/usr/bin/env bash
# Writes, to standard output, the streams that are worst for qelp's parallel
# decoder, and the bytes each decodes to:
#   worst_streams.sh QELP stored COUNT [plain]      COUNT stored blocks of one byte
#   worst_streams.sh QELP compressed COUNT [plain]  COUNT compressed blocks of eight bytes
#   worst_streams.sh QELP embedded [plain]          one stored block whose 40,000 bytes are
#                                                   2,000 compressed blocks of 4 MB of zeros
# With `plain`, the decoded bytes instead of the stream. Only the program at
# -j1 makes the pieces; the rest is copying.
set -euo pipefail
qelp=${1:?usage: worst_streams.sh QELP KIND [COUNT] [plain]}
kind=${2:?usage: worst_streams.sh QELP KIND [COUNT] [plain]}
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

u24() { printf "\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 & 255)))"; }
stream_header() { printf 'QP\x0a\x04\x01\x0b'; }

# COUNT copies of the file UNIT one after another, in about log2(COUNT)
# doublings.
repeat() {  # unit count
    local unit=$1 count=$2 have=1 size
    size=$(stat -c %s "$unit")
    cp "$unit" "$work/many"
    while [ "$have" -lt "$count" ]; do
        cat "$work/many" "$work/many" > "$work/twice"
        mv "$work/twice" "$work/many"
        have=$((have * 2))
    done
    head -c $((size * count)) "$work/many"
}

case $kind in
    stored | compressed)
        count=${1:?worst_streams.sh: COUNT missing}
        plain=${2:-}
        if [ "$kind" = stored ]; then
            printf 'x' > "$work/piece"
            printf 'BH\x00\x00\x01\x00\x00x\x00\x00\x0b' > "$work/unit"
        else
            head -c 8 /dev/zero > "$work/piece"
            "$qelp" -j1 < "$work/piece" | tail -c +7 > "$work/unit"
            [ "$(head -c 7 "$work/unit" | tail -c 1 | od -An -tu1 | tr -d ' ')" = 1 ] ||
                { echo "worst_streams: the eight bytes were not compressed" >&2; exit 1; }
        fi
        if [ "$plain" = plain ]; then
            repeat "$work/piece" "$count"
        else
            stream_header
            repeat "$work/unit" "$count"
        fi
        ;;
    embedded)
        plain=${1:-}
        head -c 4128768 /dev/zero | "$qelp" -b41 -j1 | tail -c +7 > "$work/zeros"
        repeat "$work/zeros" 2000 > "$work/body"
        if [ "$plain" = plain ]; then
            cat "$work/body"
        else
            n=$(stat -c %s "$work/body")
            stream_header
            printf 'BH'
            u24 "$n"
            printf '\x00\x00'
            cat "$work/body"
            u24 $((n + 10))
        fi
        ;;
    *)
        echo "worst_streams: unknown kind $kind" >&2
        exit 2
        ;;
esac
