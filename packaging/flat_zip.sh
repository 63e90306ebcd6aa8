# The zip of files side by side in a folder, the same bytes for the same
# files: programs (.exe) of mode 0755 and texts of 0644, all of one time
# (SOURCE_DATE_EPOCH), in the order given, without owners or extra time
# fields (-X); TZ=UTC fixes the times. Sourced by package.sh, which makes the
# Windows zips, and by scripts/sign-release.sh, which makes them again around
# the signed programs.
#   flat_zip ZIP FOLDER FILE...    (ZIP an absolute path)
flat_zip() {
  local zip=$1 folder=$2 file
  shift 2
  for file in "$@"; do
    if [[ $file == *.exe ]]; then
      chmod 0755 "$folder/$file"
    else
      chmod 0644 "$folder/$file"
    fi
    touch -d "@$SOURCE_DATE_EPOCH" "$folder/$file"
  done
  (cd "$folder" && TZ=UTC zip -q -X -9 "$zip" "$@")
}
