#!/usr/bin/env bash
# Placeholder until the Windows build is in place.
echo "Windows part: not built yet"
