// The manual page (roff) and the bash completion, made from the option table
// as the help is, so that every option is in both.
#include "host/fxhost/cli/manual.h"
#include "host/fxhost/cli/options.h"
#include "host/fxhost/core/console.h"
#include <string>
#include <wchar.h>

// Text for roff: a backslash and a minus escaped, a line's leading dot or
// quote kept from reading as a request.
static void OutRoff(const wchar_t *text)
{
    bool lineStart = true;
    for (const wchar_t *p = text; *p; p++) {
        if (lineStart && (*p == L'.' || *p == L'\''))
            Out(L"\\&");
        if (*p == L'\\')
            Out(L"\\e");
        else if (*p == L'-')
            Out(L"\\-");
        else
            Out(L"%lc", *p);
        lineStart = *p == L'\n';
    }
}

static void OutRoffLine(const wchar_t *request, const wchar_t *text)
{
    Out(L"%ls", request);
    OutRoff(text);
    Out(L"\n");
}

// The overview's paragraphs, each after a .PP.
static void OutRoffParagraphs(const wchar_t *text)
{
    std::wstring all(text);
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find(L"\n\n", at);
        std::wstring part = all.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
        while (!part.empty() && part.back() == L'\n')
            part.pop_back();
        if (!part.empty()) {
            Out(L".PP\n");
            OutRoff(part.c_str());
            Out(L"\n");
        }
        at = end == std::wstring::npos ? all.size() : end + 2;
    }
}

static std::wstring Synopsis(const CommandRow &c)
{
    std::wstring line = L"engrave";
    if (c.name)
        line += std::wstring(L" ") + c.name;
    if (c.arguments)
        line += std::wstring(L" ") + c.arguments;
    for (const OptionRow &o : kOptionRows)
        if (o.commands & c.command)
            line += std::wstring(L" [") + o.name + (o.value ? std::wstring(L" ") + o.value : L"") + L"]";
    return line;
}

void PrintManualPage()
{
    Out(L".TH ENGRAVE 1 \"\" \"Engrave\" \"User Commands\"\n");
    Out(L".SH NAME\nengrave \\- engrave images with the Engrave effect plug-in\n");
    Out(L".SH SYNOPSIS\n");
    for (const CommandRow &c : kCommandRows) {
        OutRoffLine(L".B ", Synopsis(c).c_str());
        Out(L".br\n");
    }
    Out(L".SH DESCRIPTION\n");
    OutRoffParagraphs(kOverview);
    Out(L".SH COMMANDS\n");
    for (const CommandRow &c : kCommandRows) {
        OutRoffLine(L".TP\n.B ", c.name ? c.name : c.arguments);
        OutRoff(c.about);
    }
    Out(L".SH OPTIONS\n");
    for (const OptionRow &o : kOptionRows) {
        Out(L".TP\n.B ");
        OutRoff(o.name);
        if (o.value) {
            Out(L" \\fI");
            OutRoff(o.value);
            Out(L"\\fR");
        }
        Out(L"\n");
        OutRoff(o.help);
        Out(L" (");
        const wchar_t *separator = L"";
        for (const CommandRow &c : kCommandRows)
            if (o.commands & c.command) {
                OutRoff(separator);
                OutRoff(c.name ? c.name : c.arguments);
                separator = L", ";
            }
        Out(L")\n");
    }
    Out(L".SH EXIT STATUS\n");
    OutRoff(kExitStatus);
    Out(L".SH SEE ALSO\n.BR convert (1),\n.BR mogrify (1)\n");
}

// The words a value may be, for the completion; empty when it is free text.
static std::wstring ValueWords(const OptionRow &o)
{
    std::wstring words;
    if (!wcscmp(o.name, L"--direction")) {
        for (const wchar_t *d : kDirections)
            words += std::wstring(d) + L" ";
    } else if (!wcscmp(o.name, L"--format")) {
        for (const wchar_t *f : kFormatNames)
            words += std::wstring(f) + L" ";
    } else if (wcschr(o.value, L'|')) {
        words = o.value;
        for (wchar_t &ch : words)
            ch = ch == L'|' ? L' ' : ch;
    }
    return words;
}

void PrintCompletion()
{
    Out(L"# bash completion for engrave, made from its option table.\n"
        L"_engrave()\n{\n"
        L"    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        L"    # bash splits --option=value at the =.\n"
        L"    if [[ $cur == = ]]; then cur=; elif [[ $prev == = ]]; then prev=${COMP_WORDS[COMP_CWORD-2]}; fi\n"
        L"    case $prev in\n");
    for (const OptionRow &o : kOptionRows) {
        if (!o.value)
            continue;
        std::wstring words = ValueWords(o);
        if (!words.empty())
            Out(L"        %ls) COMPREPLY=($(compgen -W '%ls' -- \"$cur\")); return ;;\n", o.name,
                words.c_str());
        else if (!wcscmp(o.value, L"DIR"))
            Out(L"        %ls) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n", o.name);
        else if (!wcscmp(o.value, L"FILE") || !wcscmp(o.value, L"PATH"))
            Out(L"        %ls) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n", o.name);
        else
            Out(L"        %ls) return ;;\n", o.name);
    }
    Out(L"    esac\n    local options\n    case ${COMP_WORDS[1]} in\n");
    // IN OUT, which has no name, comes last: its case takes every other word.
    std::wstring commands;
    for (size_t i = 1; i <= kCommandRows.size(); i++) {
        const CommandRow &c = kCommandRows[i % kCommandRows.size()];
        std::wstring options;
        for (const OptionRow &o : kOptionRows)
            if (o.commands & c.command)
                options += std::wstring(o.name) + L" ";
        if (c.name)
            commands += std::wstring(c.name) + L" ";
        Out(L"        %ls) options='%ls--help' ;;\n", c.name ? c.name : L"*", options.c_str());
    }
    Out(L"    esac\n"
        L"    if [[ $COMP_CWORD -eq 1 && $cur != -- ]]; then\n"
        L"        COMPREPLY=($(compgen -W '%lshelp' -- \"$cur\") $(compgen -f -- \"$cur\"))\n"
        L"    elif [[ $cur == -* ]]; then\n"
        L"        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        L"    else\n"
        L"        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        L"    fi\n"
        L"}\n"
        L"complete -o filenames -F _engrave engrave ./engrave\n",
        commands.c_str());
}
