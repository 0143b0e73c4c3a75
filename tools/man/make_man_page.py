#!/usr/bin/env python3
"""Writes the tool's manual page and its bash and zsh completions from its own --help, so that
all three list exactly the options that the tool accepts.

    make_man_page.py TOOL TEMPLATE SOURCES_DIR OUT_DIR

TOOL is the built program, TEMPLATE the page's hand-written parts (slotpack.1.in), SOURCES_DIR
the tool's sources, searched for the environment variables that it reads. OUT_DIR receives
slotpack.1, slotpack.1.gz, the bash completion `slotpack` and the zsh completion `_slotpack`.
With --check, nothing is written: the files already in OUT_DIR are compared with what would be.
"""
import gzip
import io
import pathlib
import re
import shutil
import subprocess
import sys

# "  -o,--output TEXT            write to this file" or "  -d,--decompress Excludes: ..." with
# the text on the next line.
OPTION = re.compile(r"^  (-\S+)(?: ([^\s]+(?: [^\s]+)*?))?(?:\s{2,}(.*))?$")


def read_help(tool):
    text = subprocess.run([tool, "--help"], check=True, capture_output=True, text=True).stdout
    lines = text.splitlines()
    summary = lines[0]
    usage = next(line for line in lines if line.startswith("Usage: "))
    options = []
    section = None
    for line in lines:
        if line.endswith(":") and not line.startswith(" "):
            section = line[:-1]
            continue
        if section != "Options" or not line.strip():
            continue
        match = OPTION.match(line)
        if match:
            names = match.group(1).split(",")
            extra = match.group(2) or ""
            argument, notes = "", ""
            for key in ("Excludes:", "Needs:"):
                if key in extra:
                    at = extra.index(key)
                    notes = (notes + " " + extra[at:]).strip()
                    extra = extra[:at].strip()
            # CLI11's "UINT:UINT in [0 - 1024]" reads as "UINT (0 to 1024)".
            argument = re.sub(r"^(\w+):\w+ in \[(\S+) - (\S+)\]$", r"\1 (\2 to \3)", extra)
            options.append({"names": names, "argument": argument, "notes": notes,
                            "text": match.group(3) or ""})
        elif options and line.startswith(" " * 8):
            options[-1]["text"] = (options[-1]["text"] + " " + line.strip()).strip()
    return summary, usage, options


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def option_entry(option):
    names = ", ".join("\\fB" + roff(n) + "\\fR" for n in option["names"])
    if option["argument"]:
        names += " \\fI" + roff(option["argument"]) + "\\fR"
    lines = [".TP", names, roff(option["text"][:1].upper() + option["text"][1:]) + "."]
    if option["notes"]:
        notes = option["notes"].replace("Excludes:", "Not with").replace("Needs:", "Needs")
        notes = re.sub(r" (?=--)", ", ", notes).replace("with, ", "with ").replace("Needs, ", "Needs ")
        lines.append(".br")
        lines.append(roff(notes) + ".")
    return lines


def environment(sources):
    names = set()
    for path in sorted(pathlib.Path(sources).glob("*.cpp")):
        names.update(re.findall(r'getenv\("([A-Z0-9_]+)"\)', path.read_text()))
    return sorted(names)


def man_page(template, version, usage, options, variables):
    synopsis = usage[len("Usage: "):].split(" ", 1)
    body = [".SH OPTIONS"]
    for option in options:
        body += option_entry(option)
    if variables:
        env = []
        for name in variables:
            env += [".TP", ".B " + name, "Read by slotpack; see OPTIONS for its meaning."]
        env_text = "\n".join(env)
    else:
        env_text = "slotpack reads no environment variables."
    page = template.replace("@VERSION@", version)
    page = page.replace("@SYNOPSIS@", ".B " + synopsis[0] + "\n" + roff(synopsis[1]))
    page = page.replace("@OPTIONS@", "\n".join(body))
    page = page.replace("@ENVIRONMENT@", env_text)
    return page


def bash_completion(options):
    words = " ".join(n for o in options for n in o["names"])
    with_file = " ".join(n for o in options if o["names"][-1] == "--output" for n in o["names"])
    with_value = " ".join(n for o in options if o["argument"] for n in o["names"])
    return f"""# bash completion for slotpack, unslotpack and slotpackcat (made from slotpack --help)
_slotpack() {{
    local cur prev
    cur=${{COMP_WORDS[COMP_CWORD]}}
    prev=${{COMP_WORDS[COMP_CWORD-1]}}
    case " {with_file} " in *" $prev "*) COMPREPLY=($(compgen -f -- "$cur")); return ;; esac
    case " {with_value} " in *" $prev "*) COMPREPLY=(); return ;; esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "{words}" -- "$cur"))
        return
    fi
    local IFS=$'\\n'
    COMPREPLY=($(compgen -f -- "$cur"))
}}
complete -o filenames -F _slotpack slotpack unslotpack slotpackcat
"""


def zsh_completion(options):
    specs = []
    for o in options:
        text = o["text"].replace("\\", "\\\\").replace("'", "'\\''").replace("[", "\\[")
        text = text.replace("]", "\\]").replace(":", "\\:")
        value = ""
        if o["argument"]:
            action = "_files" if o["names"][-1] == "--output" else " "
            value = ":" + o["argument"].split()[0].lower() + ":" + action
        names = o["names"]
        if len(names) == 1:
            specs.append(f"'{names[0]}[{text}]{value}'")
        else:
            group = " ".join(names)
            specs.append(f"'({group})'{{{','.join(names)}}}'[{text}]{value}'")
    lines = " \\\n  ".join(specs)
    return f"""#compdef slotpack unslotpack slotpackcat
# zsh completion for slotpack (made from slotpack --help)
_arguments -s -S \\
  {lines} \\
  '*:file:_files'
"""


def gzipped(text):
    buffer = io.BytesIO()
    # No name and no time in the header: the same page gives the same bytes.
    with gzip.GzipFile(filename="", mode="wb", fileobj=buffer, compresslevel=9, mtime=0) as out:
        out.write(text.encode())
    return buffer.getvalue()


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    tool, template, sources, out_dir = args
    summary, usage, options = read_help(tool)
    version = subprocess.run([tool, "--version"], check=True, capture_output=True,
                             text=True).stdout.split()[-1]
    page = man_page(pathlib.Path(template).read_text(), version, usage, options,
                    environment(sources))
    files = {"slotpack.1": page.encode(), "slotpack.1.gz": gzipped(page),
             "slotpack": bash_completion(options).encode(),
             "_slotpack": zsh_completion(options).encode()}
    out = pathlib.Path(out_dir)
    if check:
        faults = [name + " is out of step with --help" for name, data in files.items()
                  if not (out / name).exists() or (out / name).read_bytes() != data]
        known = {n for o in options for n in o["names"]}
        # Every option that the hand-written parts name is one the tool has ...
        named = set(re.findall(r"(?<![\w\\-])\\-(?:\\-)?[a-zA-Z0-9][\w-]*", pathlib.Path(template).read_text()))
        for word in sorted(named):
            option = word.replace("\\-", "-")
            if option not in known:
                faults.append(f"the page names {option}, which slotpack --help does not list")
        # ... and every option of the tool is on the page and in both completions.
        for name in sorted(known):
            for file in ("slotpack.1", "slotpack", "_slotpack"):
                text = files[file].decode()
                if (roff(name) if file == "slotpack.1" else name) not in text:
                    faults.append(f"{file} lacks {name}")
        # The page is valid roff: groff, where it is installed, finds nothing to warn of.
        if shutil.which("groff"):
            warnings = subprocess.run(["groff", "-man", "-ww", "-z"], input=files["slotpack.1"],
                                      capture_output=True).stderr.decode()
            if warnings:
                faults.append("groff: " + warnings.strip())
        for fault in faults:
            print(fault, file=sys.stderr)
        return 1 if faults else 0
    out.mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        (out / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
