# shellcheck shell=sh
# copy_source DIR: copies the checkout's files (committed, changed or new;
# not what git ignores, such as build trees) into DIR, so that a build there
# writes nothing into the checkout.
copy_source() {
    mkdir -p "$1"
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        # shellcheck disable=SC2016 # expanded by the inner shell
        git ls-files -z --cached --others --exclude-standard |
            xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
            tar --null -T - -cf - | tar -xf - -C "$1"
    else
        tar --exclude='./build*' -cf - . | tar -xf - -C "$1"
    fi
}
