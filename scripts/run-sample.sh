#!/usr/bin/env bash
# Builds everything (native, optimised) and runs the business sample end to
# end in build/release/business-run:
#   schemac       creates the database "database/business" from business.odl
#   bizwriter     writes customers from one transaction
#   bizwriter_mt  writes more from several sessions at once
#   bizquery      selects a customer by code, then lists them all
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTALVOR_TESTS=OFF >/dev/null
echo "Building in $build (log: $build/build.log)..."
if ! cmake --build "$build" -j "$(nproc)" > "$build/build.log" 2>&1; then
  cat "$build/build.log"
  exit 1
fi

root=$(pwd)
programs=$root/$build/samples/business
work=$build/business-run
rm -rf "$work" && mkdir -p "$work/database"
cd "$work"

step() { printf '\n\n=== %s\n' "$*"; }
# bizquery with no predicate lists every customer; this counts them.
customers() { echo "customers in the database: $("$programs/bizquery" | grep -c '^Code......:')"; }

step "schemac -ove business.odl database/business"
"$root/$build/compiler/schemac" -ove "$root/samples/business/business.odl" database/business

step "bizwriter 1000: 1000 customers with codes 0 to 999 in one transaction"
"$programs/bizwriter" 1000
customers
step "bizwriter_mt 50 4: four sessions at once, 50 customers each, codes 0 to 49"
"$programs/bizwriter_mt" 50 4
customers

step "bizquery 7: the customers with code 7 (one from bizwriter, one from each session)"
"$programs/bizquery" 7
step "bizquery 999"
"$programs/bizquery" 999
step "bizquery: every customer, counted"
customers
