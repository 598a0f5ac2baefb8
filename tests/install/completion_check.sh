#!/usr/bin/env bash
# What the installed bash completion offers for a few partial command lines, one line each.
set -u
prefix=$1
source "$prefix/share/bash-completion/completions/bandjet"
offer() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    _bandjet
    echo "${COMPREPLY[*]}"
}
offer bandjet pr
offer bandjet print --pa
offer "$prefix/bin/bandjet" print --mode 194
offer bandjet modes --colour-mode colour-
