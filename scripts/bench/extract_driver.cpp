// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark driver: prints the visible text of an HTML file, like a text browser's dump.
// Usage: extract_driver FILE [--time] [--type TYPE] [--search PHRASE]
//   --time: report the in-process extraction time on stderr; --type: the Content-Type (default text/html);
//   --search: then search the text for PHRASE ignoring case, spaces and punctuation (the alarm's loose
//   search), and report its time and result on stderr
#include "text/PhraseMatch.h"
#include "text/TextExtract.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Like fputs of text.utf8_str(), without building the whole converted copy first.
void writeUtf8(const wxString& text, std::FILE* out)
{
    char buffer[64 * 1024];
    size_t used = 0;
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        if (used + 4 > sizeof(buffer)) {
            std::fwrite(buffer, 1, used, out);
            used = 0;
        }
        const wxUint32 cp = (*it).GetValue();
        if (cp < 0x80) {
            buffer[used++] = char(cp);
        } else if (cp < 0x800) {
            buffer[used++] = char(0xC0 | (cp >> 6));
            buffer[used++] = char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            buffer[used++] = char(0xE0 | (cp >> 12));
            buffer[used++] = char(0x80 | ((cp >> 6) & 0x3F));
            buffer[used++] = char(0x80 | (cp & 0x3F));
        } else {
            buffer[used++] = char(0xF0 | (cp >> 18));
            buffer[used++] = char(0x80 | ((cp >> 12) & 0x3F));
            buffer[used++] = char(0x80 | ((cp >> 6) & 0x3F));
            buffer[used++] = char(0x80 | (cp & 0x3F));
        }
    }
    std::fwrite(buffer, 1, used, out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [--time]\n", argv[0]);
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    std::string body;
    if (file != nullptr && std::fseek(file, 0, SEEK_END) == 0) {
        body.resize(size_t(std::max(0L, std::ftell(file))));
        std::rewind(file);
        body.resize(std::fread(&body[0], 1, body.size(), file));
    }
    if (file == nullptr || body.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::fclose(file);

    bool timed = false;
    std::string type = "text/html";
    const char* phrase = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--time") == 0)
            timed = true;
        else if (std::strcmp(argv[i], "--type") == 0 && i + 1 < argc)
            type = argv[++i];
        else if (std::strcmp(argv[i], "--search") == 0 && i + 1 < argc)
            phrase = argv[++i];
    }

    const auto start = std::chrono::steady_clock::now();
    const ExtractedText extracted = extractText(body, type);
    const auto end = std::chrono::steady_clock::now();

    writeUtf8(extracted.text, stdout);
    std::fputc('\n', stdout);
    if (!extracted.problem.empty())
        std::fprintf(stderr, "problem: %s\n", static_cast<const char*>(extracted.problem.utf8_str()));
    if (timed)
        std::fprintf(stderr, "extract_seconds %.6f\n", std::chrono::duration<double>(end - start).count());
    if (phrase != nullptr) {
        const auto searchStart = std::chrono::steady_clock::now();
        const bool found = phraseFound(extracted.text, wxString::FromUTF8(phrase), MatchMode::Loose);
        const auto searchEnd = std::chrono::steady_clock::now();
        std::fprintf(stderr, "search_seconds %.6f found %d text_chars %zu\n",
                     std::chrono::duration<double>(searchEnd - searchStart).count(), found ? 1 : 0,
                     extracted.text.length());
    }
    return extracted.text.empty() ? 1 : 0;
}
