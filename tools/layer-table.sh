# Reads layers.txt for tools/check-layers and tools/check-objects (sourced by both), and answers
# what a folder may use. A table line starts with its folder (the rule CMakeLists.txt builds
# from); "[uses: a b]" on it names the only folders it may use ("[uses: nothing]": none),
# otherwise it may use every folder listed before it; "[platform]" marks a folder that may talk
# to the operating system.

# Fills layer_rank[folder] (0 for the bottom), layer_folders (bottom first), layer_uses[folder]
# (" a b " where the table limits it) and layer_platform[folder]. Exits 2 on a table it cannot
# read: a rule naming a folder that is not listed before its own would contradict the order.
layer_table_read() {
    local file=$1 line folder list name lineno=0 n=0
    declare -gA layer_rank=() layer_uses=() layer_platform=()
    layer_folders=()
    [ -f "$file" ] || { echo "no layer table $file" >&2; exit 2; }
    while IFS= read -r line; do
        lineno=$((lineno + 1))
        [[ $line =~ ^([a-z]+) ]] || continue
        folder=${BASH_REMATCH[1]}
        if [[ $line =~ \[uses:([^]]*)\] ]]; then
            list=${BASH_REMATCH[1]}
            [ -n "${list// /}" ] || { echo "$file:$lineno: [uses:] names no folder" >&2; exit 2; }
            if [ "${list// /}" = nothing ]; then
                list=
            fi
            for name in $list; do
                [ -n "${layer_rank[$name]+x}" ] || {
                    echo "$file:$lineno: $folder may use only folders listed before it, not $name" >&2
                    exit 2
                }
            done
            layer_uses[$folder]=" ${list} "
        elif [[ $line == *"[uses"* ]]; then
            echo "$file:$lineno: a rule reads [uses: FOLDER ...] or [uses: nothing]" >&2
            exit 2
        fi
        [[ $line == *"[platform]"* ]] && layer_platform[$folder]=1
        layer_rank[$folder]=$n
        layer_folders+=("$folder")
        n=$((n + 1))
    done < "$file"
}

# Sets layer_fault to why folder $1 may not use folder $2 (both in the table), or to "" when it
# may: its own folder always; another only when it is listed before and the rule allows it.
layer_check() {
    local from=$1 to=$2 list
    layer_fault=
    [ "$from" = "$to" ] && return
    if [ "${layer_rank[$to]}" -gt "${layer_rank[$from]}" ]; then
        layer_fault="$to/ is above $from/ in layers.txt"
    elif [ -n "${layer_uses[$from]+x}" ] && [[ ${layer_uses[$from]} != *" $to "* ]]; then
        if [ -z "${layer_uses[$from]// /}" ]; then
            layer_fault="layers.txt lets $from/ use no other folder"
        else
            layer_names ${layer_uses[$from]}
            layer_fault="layers.txt lets $from/ use only $layer_list"
        fi
    fi
}

# Reads the include paths (-I DIR, in order) from the arguments after the source tree $1 into
# layer_include_dirs, the source tree with them into layer_roots, and the other arguments into
# layer_args. Without any -I the source tree alone is the include path.
layer_read_arguments() {
    local top=$1 dir
    shift
    layer_include_dirs=()
    layer_args=()
    while [ $# -gt 0 ]; do
        case $1 in
            -I) dir=$2; shift 2 ;;
            -I*) dir=${1#-I}; shift ;;
            *) layer_args+=("$1"); shift; continue ;;
        esac
        layer_clean_path "$(cd "$dir" 2> /dev/null && pwd || echo "$dir")"
        layer_include_dirs+=("$layer_path")
    done
    [ ${#layer_include_dirs[@]} -gt 0 ] || layer_include_dirs=("$top")
    layer_roots=("$top" "${layer_include_dirs[@]}")
}

# Sets layer_list to the folders named, as a reader says them: "a/", "a/ and b/", "a/, b/ and c/".
layer_names() {
    layer_list=
    while [ $# -gt 0 ]; do
        if [ -z "$layer_list" ]; then
            layer_list="$1/"
        elif [ $# -eq 1 ]; then
            layer_list="$layer_list and $1/"
        else
            layer_list="$layer_list, $1/"
        fi
        shift
    done
}

# Sets layer_path to $1 with "." and ".." taken out, as the compiler names the file it opens.
layer_clean_path() {
    local part parts out=() lead=
    [[ $1 == /* ]] && lead=/
    IFS=/ read -ra parts <<< "$1"
    for part in "${parts[@]}"; do
        case $part in
            '' | .) ;;
            ..) [ ${#out[@]} -gt 0 ] && unset 'out[-1]' ;;
            *) out+=("$part") ;;
        esac
    done
    local IFS=/
    layer_path=$lead${out[*]}
}

# Sets layer_folder to the table folder the absolute path $1 lies in, judged from the deepest
# of layer_roots (the source tree and the include paths) that holds it, or "" for none.
layer_folder_of() {
    local path=$1 root best= rel
    layer_folder=
    for root in "${layer_roots[@]}"; do
        [[ $path == "$root"/* ]] && [ ${#root} -gt ${#best} ] && best=$root
    done
    [ -n "$best" ] || return
    rel=${path#"$best"/}
    [[ $rel == */* ]] || return
    rel=${rel%%/*}
    [ -n "${layer_rank[$rel]+x}" ] && layer_folder=$rel
}
