/*
 * Holds a bash script as a string and puts it on disk for project scripts to source. The script
 * defines a `read` function that shadows the builtin: a call with a prompt prints one request line
 * on standard output, blocks on one reply line from standard input and assigns its text to the
 * caller's variables. Calls without a prompt go on to `builtin read`. The folder is obtained
 * before the file is compared or written, so a folder failure is returned without a path.
 */
#include "Process/ShellReadHelper.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Expected.h"

#include <QDir>
#include <QFile>

namespace corvane {

namespace {

// The `_cv_` prefix matters because bash scoping is dynamic: a plain local name here would hide a
// caller's variable of that name from `printf -v`. Escaping doubles backslashes first, or those
// added by the later replacements would be doubled too. The prompt 'Name: ' gives the title "Name"
// and stays whole as the message. For two names, the answer "Ada King Lovelace" puts "Ada" in the
// first and "King Lovelace" in the last; a single name, or REPLY without one, takes the answer
// unsplit. End of input and a cancelled reply both return 1.
constexpr char kHelperContent[] =
    R"BASH(# Corvane shell read helper. Loaded through BASH_ENV while a project script runs in the app, it
# turns `read -p PROMPT` into a CORVANE_INPUT request and takes the answer from the reply line.
if [ -z "${CORVANE_BRIDGE:-}" ]; then
    return 0
fi

_cv_read_counter=0

# JSON string escaping: backslash, quote, line feed, carriage return, tab, and every other control
# character as \u00XX, so a prompt with colour codes still gives a valid request line.
_cv_escape_json() {
    local _cv_s=$1 _cv_bs='\' _cv_q='"' _cv_i _cv_oct _cv_ch _cv_esc
    _cv_s=${_cv_s//"$_cv_bs"/"$_cv_bs$_cv_bs"}
    _cv_s=${_cv_s//"$_cv_q"/"$_cv_bs$_cv_q"}
    _cv_s=${_cv_s//$'\n'/"${_cv_bs}n"}
    _cv_s=${_cv_s//$'\r'/"${_cv_bs}r"}
    _cv_s=${_cv_s//$'\t'/"${_cv_bs}t"}
    if [[ $_cv_s == *[$'\001'-$'\037']* ]]; then
        for _cv_i in 1 2 3 4 5 6 7 8 11 12 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31; do
            printf -v _cv_oct '%03o' "$_cv_i"
            printf -v _cv_ch "\\$_cv_oct"
            printf -v _cv_esc '\\u%04x' "$_cv_i"
            _cv_s=${_cv_s//"$_cv_ch"/"$_cv_esc"}
        done
    fi
    printf '%s' "$_cv_s"
}

# The value of the "text" member of a reply line, with its two-character escapes undone.
_cv_extract_text() {
    local _cv_line=$1 _cv_key='"text":"'
    [[ $_cv_line == *"$_cv_key"* ]] || return 0
    local _cv_rest=${_cv_line#*"$_cv_key"} _cv_out='' _cv_c _cv_i _cv_escaped=0
    for (( _cv_i = 0; _cv_i < ${#_cv_rest}; _cv_i++ )); do
        _cv_c=${_cv_rest:_cv_i:1}
        if (( _cv_escaped )); then
            case $_cv_c in
                n) _cv_out+=$'\n' ;;
                r) _cv_out+=$'\r' ;;
                t) _cv_out+=$'\t' ;;
                *) _cv_out+=$_cv_c ;;
            esac
            _cv_escaped=0
        elif [[ $_cv_c == '\' ]]; then
            _cv_escaped=1
        elif [[ $_cv_c == '"' ]]; then
            break
        else
            _cv_out+=$_cv_c
        fi
    done
    printf '%s' "$_cv_out"
}

read() {
    local -a _cv_pass=() _cv_names=()
    local _cv_prompt='' _cv_has_prompt=0 _cv_after_dashes=0
    while (( $# )); do
        if (( _cv_after_dashes )); then
            _cv_pass+=("$1")
            _cv_names+=("$1")
        else
            case $1 in
                --) _cv_pass+=("$1"); _cv_after_dashes=1 ;;
                -p)
                    if (( $# >= 2 )); then
                        _cv_prompt=$2
                        _cv_has_prompt=1
                        shift
                    else
                        _cv_pass+=("$1") # no prompt text: the shell's own read reports the missing argument
                    fi
                    ;;
                -p*) _cv_prompt=${1#-p}; _cv_has_prompt=1 ;;
                -*) _cv_pass+=("$1") ;;
                *) _cv_pass+=("$1"); _cv_names+=("$1") ;;
            esac
        fi
        shift
    done
    if (( ! _cv_has_prompt )); then
        builtin read "${_cv_pass[@]}"
        return
    fi

    _cv_read_counter=$(( _cv_read_counter + 1 ))
    local _cv_id="cv-read-$$-$_cv_read_counter"
    local _cv_title=${_cv_prompt%%$'\n'*}
    _cv_title=${_cv_title%%[ $'\t':?\>]*}
    [[ -n $_cv_title ]] || _cv_title='Script input'
    printf 'CORVANE_INPUT:{"id":"%s","kind":"text","title":"%s","message":"%s","placeholder":""}\n' \
        "$_cv_id" "$(_cv_escape_json "$_cv_title")" "$(_cv_escape_json "$_cv_prompt")"

    local _cv_reply
    IFS= builtin read -r _cv_reply || return 1
    [[ $_cv_reply == *'"cancelled":true'* ]] && return 1
    local _cv_value
    _cv_value=$(_cv_extract_text "$_cv_reply")

    if (( ${#_cv_names[@]} <= 1 )); then
        printf -v "${_cv_names[0]:-REPLY}" '%s' "$_cv_value"
        return 0
    fi
    local -a _cv_words=()
    builtin read -r -a _cv_words <<< "$_cv_value"
    local _cv_i _cv_last=$(( ${#_cv_names[@]} - 1 )) _cv_rest='' _cv_word
    for (( _cv_i = 0; _cv_i < _cv_last; _cv_i++ )); do
        printf -v "${_cv_names[_cv_i]}" '%s' "${_cv_words[_cv_i]:-}"
    done
    for _cv_word in "${_cv_words[@]:_cv_last}"; do
        _cv_rest+=${_cv_rest:+ }$_cv_word
    done
    printf -v "${_cv_names[_cv_last]}" '%s' "$_cv_rest"
    return 0
}
)BASH";

// The helper's path in `folder`, written there unless it already holds exactly this content.
std::expected<QString, QString> writeHelperInto(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("corvane-read.bash"));
    const QByteArray content(kHelperContent);
    // A file that cannot be opened counts as different and goes on to the write. Matching content
    // is left alone, so repeated calls do not replace a file that scripts may be sourcing.
    if (QFile existing(path); existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return path;
    // The atomic write keeps a script that starts meanwhile from sourcing half a file. Sourcing
    // needs no execute bit, so the owner's read and write permissions are enough. Success becomes
    // the path, while an error passes through as it is.
    return transform(writeFileAtomically(path, content, QFileDevice::ReadOwner | QFileDevice::WriteOwner),
                     [&] { return path; });
}

} // namespace

// Built from the same constant as the file's content, so the two agree byte for byte.
QByteArray shellReadHelperContent() {
    return QByteArray(kHelperContent);
}

std::expected<QString, QString> writeShellReadHelper() {
    return andThen(privateTemporaryDirectory(QStringLiteral("corvane-shell-helpers")), writeHelperInto);
}

} // namespace corvane
