#!/usr/bin/env bash
# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
# The collector's web listener under load (tests/collect_web/bench/): the API
# on a store of a million messages, and a collection of 32 lines with and
# without 200 web clients beside it. Called by ./dev bench with the build folder.
set -euo pipefail
build=${1:-build/bench}
web=$build/tests/collect_web
"$web/web_collect_bench" "$build/dirir" "$web/web_load" "$web/web_standalone" 32 10
