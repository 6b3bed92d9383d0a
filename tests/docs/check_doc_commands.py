#!/usr/bin/env python3
"""Holds README.md and docs/*.md to what they show.

Every link and picture must resolve (files, and headings by their anchors).
Every shell command in a code block, or in inline code that starts with a
command, must work as shown:

- a drive-voltage command without placeholders is run against the built
  program, in a scratch folder that has the project's examples/, one file's
  commands in the order they are shown; it must finish with exit status 0,
  or 3 (the run is complete, but a limit is broken), or with the status a
  trailing "# exit status N" names (a mistake shown on purpose);
- a drive-voltage synopsis (with [optional] parts, ... or NAME placeholders)
  must name a command the program has, and only options its help lists;
- cmake commands must name presets that CMakePresets.json defines;
- build/PRESET/... programs must be built from a source of that name;
- every other path the command names must exist in the source tree;
- CI (.ci/run) must run the README's test command exactly.

Usage: check_doc_commands.py SOURCE_DIR DRIVE_VOLTAGE_PROGRAM
"""

import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

# The words a shown line starts with when it is a command (and not a
# program's output).
COMMAND_WORDS = {"drive-voltage", "cmake", "ctest", "bash", "taskset", "mex",
                 "python3", "scripts/install-deps", "sudo", "apt-get", "git"}
COMMAND_PREFIXES = ("build/", "scripts/", "bench/", ".ci/", "./")
RUN_TIMEOUT_SECONDS = 180
COMPLETE_EXIT_STATUSES = (0, 3)


class Problems:
    def __init__(self):
        self.items = []

    def add(self, where, message):
        self.items.append(f"{where}: {message}")


def is_command_start(word):
    return word in COMMAND_WORDS or word.startswith(COMMAND_PREFIXES)


def first_word(text):
    words = text.split()
    while words and re.fullmatch(r"[A-Z_][A-Z0-9_]*=\S*", words[0]):
        words = words[1:]
    return words[0] if words else ""


def code_lines(text):
    """(line number, text) of every line of code: fenced, or indented by at
    least four spaces beside a blank line or another such line."""
    lines = text.split("\n")
    fenced = False
    in_indented = False
    previous_blank = True
    for number, line in enumerate(lines, 1):
        stripped = line.strip()
        if stripped.startswith("```"):
            fenced = not fenced
            previous_blank = False
            continue
        if fenced:
            yield number, line
            continue
        if line.startswith("    ") and stripped and (previous_blank or in_indented):
            in_indented = True
            yield number, line
        elif stripped:
            in_indented = False
        previous_blank = not stripped


def shown_commands(text):
    """(line number, command) of every command shown in a markdown text."""
    commands = []
    pending = None
    for number, line in code_lines(text):
        stripped = line.strip()
        if pending is not None:
            pending[1] += " " + stripped
        elif is_command_start(first_word(stripped)):
            pending = [number, stripped]
        else:
            continue
        # A shell line goes on after a backslash, a MATLAB line after "...".
        if pending[1].endswith("\\"):
            pending[1] = pending[1][:-1].rstrip()
        elif pending[1].endswith("...") and first_word(pending[1]) == "mex":
            pending[1] = pending[1][:-3].rstrip()
        else:
            commands.append(tuple(pending))
            pending = None
    if pending is not None:
        commands.append(tuple(pending))
    prose = strip_code_blocks(text)
    for number, line in enumerate(prose.split("\n"), 1):
        for span in re.findall(r"`([^`]+)`", line):
            # A program named with a command of its own in prose is a
            # mention; with options or arguments it is a command.
            words = span.split()
            mention = len(words) < 3 and not any(w.startswith("-") for w in words[1:])
            if not mention and is_command_start(first_word(span)):
                commands.append((number, span))
    return commands


def strip_code_blocks(text):
    """The text with its code blocks blanked, line numbers kept."""
    lines = text.split("\n")
    keep = [True] * len(lines)
    for number, _ in code_lines(text):
        keep[number - 1] = False
    fenced = False
    for index, line in enumerate(lines):
        if line.strip().startswith("```"):
            fenced = not fenced
            keep[index] = False
    return "\n".join(line if kept else "" for line, kept in zip(lines, keep))


def anchors_of(path):
    """The anchors a renderer gives the headings of a markdown file."""
    anchors = set()
    counts = {}
    for line in strip_code_blocks(path.read_text(encoding="utf-8")).split("\n"):
        match = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not match:
            continue
        slug = match.group(1).strip().lower()
        slug = re.sub(r"[^\w\- ]", "", slug).replace(" ", "-")
        count = counts.get(slug, 0)
        counts[slug] = count + 1
        anchors.add(slug if count == 0 else f"{slug}-{count}")
    return anchors


def check_links(source, document, problems):
    prose = strip_code_blocks(document.read_text(encoding="utf-8"))
    prose = re.sub(r"`[^`\n]*`", "", prose)
    for number, line in enumerate(prose.split("\n"), 1):
        for target in re.findall(r"\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)", line):
            where = f"{document.relative_to(source)}:{number}"
            if re.match(r"[a-z][a-z0-9+.-]*:", target):
                continue
            file_part, _, anchor = target.partition("#")
            linked = (document.parent / file_part).resolve() if file_part else document
            if not linked.exists():
                problems.add(where, f"link to {target}: no such file")
                continue
            if anchor and linked.suffix == ".md" and anchor not in anchors_of(linked):
                problems.add(where, f"link to {target}: no heading with that anchor in {linked.name}")


class Presets:
    def __init__(self, source):
        data = json.loads((source / "CMakePresets.json").read_text(encoding="utf-8"))
        self.kinds = {kind: {p["name"] for p in data.get(kind, []) if not p.get("hidden")}
                      for kind in ("configurePresets", "buildPresets", "testPresets",
                                   "workflowPresets")}

    def has(self, kind, name):
        return name in self.kinds[kind]


def option_value(words, option):
    for index, word in enumerate(words):
        if word == option and index + 1 < len(words):
            return words[index + 1]
        if word.startswith(option + "="):
            return word[len(option) + 1:]
    return None


def check_build_path(source, presets, path, where, problems):
    """build/PRESET[/FOLDER/PROGRAM]: a preset's build folder or a program
    built there from a source of the same name."""
    parts = Path(path).parts
    if len(parts) < 2:
        problems.add(where, f"{path}: names no preset")
        return
    if not presets.has("configurePresets", parts[1]):
        problems.add(where, f"{path}: there is no configure preset {parts[1]}")
        return
    if len(parts) == 2:
        return
    folder = source.joinpath(*parts[2:-1])
    name = parts[-1]
    if name == "drive-voltage" and len(parts) == 3:
        return
    built_from_source = any((folder / (name + suffix)).exists() for suffix in (".cpp", ".c"))
    named_in_build = (folder / "CMakeLists.txt").exists() and \
        re.search(rf"\b{re.escape(name)}\b", (folder / "CMakeLists.txt").read_text(encoding="utf-8"))
    if not folder.is_dir() or not (built_from_source or named_in_build):
        problems.add(where, f"{path}: no program of that name is built in {folder.relative_to(source)}")


def looks_like_source_path(word):
    return ("/" in word and not word.startswith(("-", "/", "~", "$", "http")) and
            not any(c in word for c in "*?$<>|=%") and not word.startswith("build/"))


def check_paths(source, presets, words, where, problems):
    for word in words:
        if word.startswith("build/"):
            check_build_path(source, presets, word, where, problems)
        elif looks_like_source_path(word) and not (source / word).exists():
            problems.add(where, f"{word}: no such file or folder in the project")


def check_cmake(presets, words, where, problems):
    if "--workflow" in words:
        preset = option_value(words, "--preset")
        if preset is not None and not presets.has("workflowPresets", preset):
            problems.add(where, f"there is no workflow preset {preset}")
    elif "--build" in words or "--install" in words:
        pass  # the build folder is checked as a path
    else:
        preset = option_value(words, "--preset")
        if preset is not None and not presets.has("configurePresets", preset):
            problems.add(where, f"there is no configure preset {preset}")


def has_placeholders(words):
    for word in words:
        if "[" in word or "]" in word or "..." in word:
            return True
        if re.search(r"(^|[=])[A-Z][A-Z_]{1,}(\.[a-z]+)?%?$", word) and not re.fullmatch(r"[A-Z]=.*", word):
            return True
    return False


class Program:
    def __init__(self, path):
        self.path = path
        self.helps = {}

    def help_of(self, command):
        if command not in self.helps:
            result = subprocess.run([self.path, "help"] + ([command] if command else []),
                                    capture_output=True, text=True,
                                    timeout=60)
            self.helps[command] = (result.returncode, result.stdout + result.stderr)
        return self.helps[command]


def check_synopsis(program, words, where, problems):
    arguments = words[1:]
    if not arguments or arguments[0].startswith("-"):
        return
    command = arguments[0]
    if command == "help":
        status, text = program.help_of("")
        if status != 0:
            problems.add(where, f"drive-voltage help: exit status {status}")
        return
    status, text = program.help_of(command)
    if status != 0:
        problems.add(where, f"drive-voltage has no command {command}")
        return
    for word in arguments[1:]:
        for option in re.findall(r"(?<![\w-])(--[a-z][a-z0-9-]*)", word):
            if not re.search(rf"(?<![\w-]){re.escape(option)}(?![\w-])", text):
                problems.add(where, f"drive-voltage {command}: its help does not list {option}")


def run_shown(program, words, scratch, where, problems, expected=None):
    arguments = [program.path] + words[1:]
    try:
        result = subprocess.run(arguments, cwd=scratch, capture_output=True, text=True,
                                stdin=subprocess.DEVNULL, timeout=RUN_TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        problems.add(where, f"{' '.join(words)}: still running after {RUN_TIMEOUT_SECONDS} s")
        return
    if expected is not None:
        if result.returncode != expected:
            message = (result.stderr.strip() or result.stdout.strip()).split("\n")[-1]
            problems.add(where, f"{' '.join(words)}: exit status {result.returncode}, "
                                f"not the {expected} shown: {message}")
    elif result.returncode not in COMPLETE_EXIT_STATUSES:
        message = (result.stderr.strip() or result.stdout.strip()).split("\n")[-1]
        problems.add(where, f"{' '.join(words)}: exit status {result.returncode}: {message}")


def drive_voltage_words(word):
    return word == "drive-voltage" or re.fullmatch(r"build/[^/]+/drive-voltage", word)


def check_command(source, presets, program, scratch, command, where, problems):
    expected = None
    shown_status = re.search(r"\s+#\s*exit status (\d+)\s*$", command)
    if shown_status:
        expected = int(shown_status.group(1))
        command = command[:shown_status.start()]
    for part in re.split(r"\s*(?:&&|;|\|\|)\s*", command):
        try:
            words = shlex.split(part)
        except ValueError as error:
            problems.add(where, f"{part}: {error}")
            continue
        while words and re.fullmatch(r"[A-Z_][A-Z0-9_]*=\S*", words[0]):
            words = words[1:]
        if words[:1] == ["taskset"]:
            words = words[3:] if len(words) > 2 and words[1] == "-c" else words[2:]
        if not words:
            continue
        if drive_voltage_words(words[0]):
            if words[0] != "drive-voltage":
                check_build_path(source, presets, words[0], where, problems)
            if has_placeholders(words):
                check_synopsis(program, words, where, problems)
            else:
                run_shown(program, words, scratch, where, problems, expected)
            continue
        if words[0] == "cmake":
            check_cmake(presets, words, where, problems)
        elif words[0] == "mex":
            for word in words:
                if word.startswith("-I") and not (source / word[2:]).is_dir():
                    problems.add(where, f"{word}: no such folder in the project")
        elif words[0].startswith(COMMAND_PREFIXES) and not words[0].startswith("build/"):
            script = source / words[0]
            if not script.is_file() or not os.access(script, os.X_OK):
                problems.add(where, f"{words[0]}: no such program in the project")
        check_paths(source, presets, words, where, problems)


def check_ci_runs_test_command(source, problems):
    readme = (source / "README.md").read_text(encoding="utf-8")
    tests = [command for _, command in shown_commands(readme) if "--preset test" in command]
    if not tests:
        problems.add("README.md", "shows no test command (cmake --workflow --preset test)")
        return
    ci_lines = [line.strip() for line in (source / ".ci" / "run").read_text(encoding="utf-8").split("\n")]
    if tests[0] not in ci_lines:
        problems.add(".ci/run", f"does not run the README's test command as shown: {tests[0]}")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source = Path(sys.argv[1]).resolve()
    program = Program(str(Path(sys.argv[2]).resolve()))
    presets = Presets(source)
    problems = Problems()
    documents = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
    checked = 0
    for document in documents:
        check_links(source, document, problems)
        with tempfile.TemporaryDirectory(prefix="doc-commands-") as scratch:
            os.symlink(source / "examples", Path(scratch) / "examples")
            for number, command in shown_commands(document.read_text(encoding="utf-8")):
                where = f"{document.relative_to(source)}:{number}"
                check_command(source, presets, program, scratch, command, where, problems)
                checked += 1
    check_ci_runs_test_command(source, problems)
    for problem in problems.items:
        print(problem)
    print(f"{checked} commands in {len(documents)} documents; {len(problems.items)} problems")
    return 1 if problems.items else 0


if __name__ == "__main__":
    sys.exit(main())
