// Build-time generator: turns a list of files into a C++ source that holds
// them as one read-only blob with a row per file (name, bytes), in list order.
//   embed_files <output.cpp> <table name> <list file>
// Each line of the list file is "<name as served>\t<path of the file>".
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string name;
    std::string bytes;
};

bool readRows(const char* listPath, std::vector<Row>& rows)
{
    std::ifstream list(listPath);
    if (!list) {
        std::fprintf(stderr, "embed_files: cannot read %s\n", listPath);
        return false;
    }
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty()) continue;
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            std::fprintf(stderr, "embed_files: line without a tab in %s: %s\n", listPath, line.c_str());
            return false;
        }
        const std::string path = line.substr(tab + 1);
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "embed_files: cannot read %s\n", path.c_str());
            return false;
        }
        rows.push_back({line.substr(0, tab), std::string(std::istreambuf_iterator<char>(file), {})});
    }
    return true;
}

// String literals compile far faster than brace lists of numbers; every byte
// outside plain printable ASCII becomes a three-digit octal escape, which
// cannot run into a following digit.
void writeLiteral(std::ostream& out, const std::string& bytes)
{
    constexpr std::size_t kPerLine = 96;
    for (std::size_t start = 0; start < bytes.size(); start += kPerLine) {
        out << "    \"";
        const std::size_t end = std::min(bytes.size(), start + kPerLine);
        for (std::size_t i = start; i < end; ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"' && c != '?') {
                out << static_cast<char>(c);
            } else {
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\%03o", c);
                out << escape;
            }
        }
        out << "\"\n";
    }
}

std::string escapedName(const std::string& name)
{
    std::ostringstream out;
    writeLiteral(out, name);
    std::string text = out.str();
    return text.substr(4, text.size() - 5);
}

void writeSource(std::ostream& out, const std::string& table, const std::vector<Row>& rows)
{
    out << "// Generated at build time from the files under web/assets; do not edit.\n"
           "#include \"web/embedded/embedded_tables.h\"\n\nnamespace {\n\n"
           "const char kBlob[] =\n";
    std::size_t total = 0;
    for (const Row& row : rows) {
        writeLiteral(out, row.bytes);
        total += row.bytes.size();
    }
    if (total == 0) out << "    \"\"\n";
    out << "    ;\n\nconst unsigned char* at(unsigned offset)\n{\n"
           "    return reinterpret_cast<const unsigned char*>(kBlob) + offset;\n}\n\n"
           "const EmbeddedFile kRows[] = {\n";
    std::size_t offset = 0;
    for (const Row& row : rows) {
        out << "    {" << escapedName(row.name) << ", at(" << offset << "u), " << row.bytes.size() << "u},\n";
        offset += row.bytes.size();
    }
    out << "};\n\nconst EmbeddedFileTable kTable{kRows};\n\n} // namespace\n\n"
        << "std::span<const EmbeddedFile> " << table << "Rows()\n{\n    return kRows;\n}\n\n"
        << "const EmbeddedFileTable& " << table << "()\n{\n    return kTable;\n}\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <output.cpp> <table name> <list file>\n", argv[0]);
        return 2;
    }
    std::vector<Row> rows;
    if (!readRows(argv[3], rows)) return 1;
    const std::string temporary = std::string(argv[1]) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        writeSource(out, argv[2], rows);
        if (!out) {
            std::fprintf(stderr, "embed_files: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    return std::rename(temporary.c_str(), argv[1]) == 0 ? 0 : 1;
}
