# Sourced inside a private mount namespace. private_tmp TOP STASH covers /tmp with a fresh
# tmpfs; when the checkout TOP lies under /tmp (a clone made there), it stays reachable at its
# own path, through a bind mount kept at STASH (an empty folder outside /tmp).
private_tmp() {
  local top=$1 stash=$2
  case "$top/" in
    /tmp/*)
      mkdir -p "$stash"
      mount --bind "$top" "$stash"
      mount -t tmpfs tmpfs /tmp
      mkdir -p "$top"
      mount --bind "$stash" "$top"
      ;;
    *) mount -t tmpfs tmpfs /tmp ;;
  esac
}
