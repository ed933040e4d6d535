#pragma once
// The pages the benchmarks convert: generated ones (long sibling chains, big
// tables, deep nesting, long texts) written as files, and the saved
// real-world pages of a folder (each SITE/index.html).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvessa::bench {

struct BenchPage {
  std::string name;
  std::string url;
};

// The generated pages of each element count, in `folder`; long texts only
// when asked for.
inline std::vector<BenchPage> GeneratedPages(const std::filesystem::path& folder, const std::vector<int>& counts,
                                             bool longTexts) {
  std::filesystem::create_directories(folder);
  std::vector<BenchPage> pages;
  auto write = [&](const std::string& name, const std::string& body) {
    const auto path = folder / (name + ".html");
    std::ofstream(path) << "<!DOCTYPE html><html><head><title>" << name << "</title></head><body>" << body
                        << "</body></html>";
    pages.push_back({name, "file://" + path.string()});
  };
  for (int count : counts) {
    const std::string n = std::to_string(count);
    write("siblings-" + n, "<script>for (let i = 0; i < " + n +
                               "; i++) { const p = document.createElement('p'); p.textContent = 'Paragraph ' + i; "
                               "document.body.appendChild(p); }</script>");
    const int rows = count / 11;  // a row and ten cells
    write("table-" + n, "<script>const t = document.createElement('table'); const b = t.createTBody(); for (let r = 0; r < " +
                            std::to_string(rows) +
                            "; r++) { const row = b.insertRow(); for (let c = 0; c < 10; c++) row.insertCell().textContent = r + ':' + c; } "
                            "document.body.appendChild(t);</script>");
    // Out of layout: the browser's own layout of a visible chain this deep takes minutes.
    write("deep-" + n, "<script>let at = document.createElement('div'); at.style.display = 'none'; "
                           "document.body.appendChild(at); for (let i = 0; i < " + n +
                           "; i++) { const d = document.createElement('div'); at.appendChild(d); at = d; } "
                           "at.textContent = 'bottom';</script>");
    if (longTexts)
      write("text-" + n, "<script>for (let i = 0; i < " + std::to_string(count / 10) +
                             "; i++) { const p = document.createElement('p'); p.textContent = 'Long text '.repeat(200) + i; "
                             "document.body.appendChild(p); }</script>");
  }
  return pages;
}

// The saved pages under `folder`, by name; none when there is no such folder.
inline std::vector<BenchPage> SavedPages(const std::string& folder) {
  std::vector<BenchPage> pages;
  if (folder.empty() || !std::filesystem::is_directory(folder)) return pages;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto index = entry.path() / "index.html";
    if (std::filesystem::exists(index)) pages.push_back({entry.path().filename().string(), "file://" + index.string()});
  }
  std::sort(pages.begin(), pages.end(), [](const BenchPage& a, const BenchPage& b) { return a.name < b.name; });
  return pages;
}

// The saved page in `pageFolder` (its index.html) with its body repeated
// `times` times; its own files are read from that folder through a <base>.
inline std::string RepeatedBody(const std::string& html, const std::filesystem::path& pageFolder, int times) {
  std::size_t open = html.find("<body");
  const std::size_t close = html.rfind("</body>");
  if (open == std::string::npos || close == std::string::npos) return html;
  open = html.find('>', open) + 1;
  std::string head = html.substr(0, open);
  if (const std::size_t at = head.find("<head>"); at != std::string::npos)
    head.insert(at + 6, "<base href=\"file://" + pageFolder.string() + "/\">");
  std::string page = head;
  for (int i = 0; i < times; ++i) page += html.substr(open, close - open);
  return page + html.substr(close);
}

// The saved page in `pageFolder` repeated each of `times` times, as pages
// NAME-xN written in `folder`.
inline std::vector<BenchPage> RepeatedPages(const std::filesystem::path& pageFolder, const std::vector<int>& times,
                                            const std::filesystem::path& folder) {
  std::vector<BenchPage> pages;
  std::ifstream in(pageFolder / "index.html", std::ios::binary);
  if (!in) return pages;
  const std::string html((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::create_directories(folder);
  const std::string name = std::filesystem::absolute(pageFolder).filename().string();
  for (int n : times) {
    const auto path = folder / (name + "-x" + std::to_string(n) + ".html");
    std::ofstream(path) << RepeatedBody(html, std::filesystem::absolute(pageFolder), n);
    pages.push_back({name + "-x" + std::to_string(n), "file://" + path.string()});
  }
  return pages;
}

}  // namespace orvessa::bench
