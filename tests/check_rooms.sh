#!/bin/sh
# The rooms depend downward only: every #include "room/..." in a room's
# files names the room itself or one of the rooms below it, and nothing
# outside src/app includes the demo's shell.
#   sh tests/check_rooms.sh SOURCE_DIR
set -eu
cd "$1"
status=0

# room: the rooms it may include besides itself
check() {
    room=$1
    shift
    allowed="$room $*"
    for file in $(git ls-files "src/$room/*.cpp" "src/$room/*.h"); do
        for used in $(sed -n 's/^#include "\([a-z_]*\)\/.*/\1/p' "$file" | sort -u); do
            case " $allowed " in
            *" $used "*) ;;
            *)
                echo "$file includes $used/, above or beside $room/" >&2
                status=1
                ;;
            esac
        done
    done
}

check util
check mesh
check render mesh util
check loader mesh util
check rain util
check frame render rain loader mesh util
check app frame render rain loader mesh util

for file in $(git ls-files 'tools/*.cpp' 'tools/*.h'); do
    if grep -q '^#include "app/' "$file"; then
        echo "$file includes the demo's shell (src/app)" >&2
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "every room depends downward only"
exit "$status"
