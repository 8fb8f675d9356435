// Windows hands main() its arguments in the ANSI code page, and a console
// takes bytes in its own code page (936, 65001 ...): UTF-8 written to it
// as bytes shows as "???". The arguments are taken as UTF-16 instead, and
// a stream that is a console writes UTF-16 to it with WriteConsoleW.
// Redirected to a file or a pipe the bytes stay UTF-8.
#include "streams.h"

#include <cstdio>
#include <iostream>
#include <streambuf>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h> // after windows.h, which it needs

namespace {

std::string Utf8(const wchar_t *text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? size_t(n - 1) : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The length of the text's longest head that ends with a whole UTF-8
// character: a character split over two writes waits for its rest.
size_t WholeCharacters(const std::string &text)
{
    size_t i = text.size();
    for (size_t back = 0; back < 4 && i > 0; ++back) {
        const unsigned char c = static_cast<unsigned char>(text[i - 1]);
        if (c < 0x80)
            return text.size(); // ASCII: whole
        if (c >= 0xC0) {        // a lead byte: whole if its followers are all there
            const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            return back + 1 >= length ? text.size() : i - 1;
        }
        --i;
    }
    return text.size(); // no lead byte in reach: not UTF-8, written as it is
}

class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        pending_ += traits_type::to_char_type(c);
        return pending_.size() < Limit || sync() == 0 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override
    {
        pending_.append(s, size_t(n));
        if (pending_.size() >= Limit && sync() != 0)
            return 0;
        return n;
    }
    int sync() override
    {
        const size_t whole = WholeCharacters(pending_);
        if (whole == 0)
            return 0;
        const int n = MultiByteToWideChar(CP_UTF8, 0, pending_.data(), int(whole), nullptr, 0);
        std::wstring wide(size_t(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, pending_.data(), int(whole), wide.data(), n);
        pending_.erase(0, whole);
        for (size_t done = 0; done < wide.size();) {
            DWORD written = 0;
            if (!WriteConsoleW(console_, wide.data() + done, DWORD(wide.size() - done), &written, nullptr) ||
                written == 0)
                return -1;
            done += written;
        }
        return 0;
    }

private:
    static constexpr size_t Limit = 4096;
    HANDLE console_;
    std::string pending_;
};

void ToConsoleIfOne(std::ostream &stream, DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return;
    // Never freed: the stream is flushed at exit, after static objects are gone.
    stream.rdbuf(new ConsoleBuffer(handle));
}

} // namespace

std::vector<std::string> Utf8Arguments(int argc, char **argv)
{
    int n = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide)
        return {argv + 1, argv + argc};
    std::vector<std::string> args;
    for (int i = 1; i < n; ++i)
        args.push_back(Utf8(wide[i]));
    LocalFree(wide);
    return args;
}

void UseStandardStreams()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    ToConsoleIfOne(std::cout, STD_OUTPUT_HANDLE);
    ToConsoleIfOne(std::cerr, STD_ERROR_HANDLE);
}
