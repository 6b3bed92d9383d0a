#!/usr/bin/env bash
# Validates one XML file of an FMU archive against its standard's schema.
# Exits 77 (the test is skipped) where the schema folder is not there.
set -euo pipefail
schema_folder="${1:?usage: validate_with_schema.sh SCHEMA_FOLDER SCHEMA ARCHIVE ENTRY}"
schema="$2" archive="$3" entry="$4"
if [[ ! -f "$schema_folder/$schema" ]]; then
  echo "SKIP: no $schema_folder/$schema"
  exit 77
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
unzip -p "$archive" "$entry" > "$scratch/$(basename "$entry")"
xmllint --noout --nonet --schema "$schema_folder/$schema" "$scratch/$(basename "$entry")"
