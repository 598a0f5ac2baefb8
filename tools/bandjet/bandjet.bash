# Bash completion for bandjet: subcommands, their options, and the values options take.
_bandjet() {
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local prev="${COMP_WORDS[COMP_CWORD-1]}"
    local subcommand="${COMP_WORDS[1]}"
    local options=""
    COMPREPLY=()
    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "print inspect modes version help --help --version" -- "$cur"))
        return
    fi
    case "$prev" in
        --mode)
            COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" modes 2>/dev/null | awk 'NR > 1 { print $1 }')" -- "$cur"))
            return ;;
        --paper) COMPREPLY=($(compgen -W "a4 letter legal a5 a6 b5 4x6 dl number-10" -- "$cur")); return ;;
        --dither) COMPREPLY=($(compgen -W "diffusion ordered" -- "$cur")); return ;;
        --intent) COMPREPLY=($(compgen -W "perceptual relative saturation absolute" -- "$cur")); return ;;
        --bits) COMPREPLY=($(compgen -W "1 2 4" -- "$cur")); return ;;
        --colour-mode|--color-mode)
            COMPREPLY=($(compgen -W "1 2 3 4 5 colour black colour-K colour-Kk levels" -- "$cur"))
            return ;;
        --settings|--width|--dpi|--max-memory|--threads) return ;;
        -o|--output|--preview|--png|--html|--profile) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
    case "$subcommand" in
        print) options="-o --output --chart --mode --settings --page-mode --width --paper --dpi --fit --dither
                        --profile --intent --preview --max-memory --threads -v --verbose -q --quiet -h --help" ;;
        inspect) options="--dump --json --png --html --planes --mode --bits --width --paper --dpi --page-mode
                          --max-memory -q --quiet -h --help" ;;
        modes) options="--colour-mode --color-mode --bits -h --help" ;;
        help) COMPREPLY=($(compgen -W "print inspect modes" -- "$cur")); return ;;
        *) return ;;
    esac
    if [[ "$cur" == -* || "$subcommand" == modes ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _bandjet bandjet
