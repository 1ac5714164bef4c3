# The page the start-up benchmarks open: about 15 KB of paragraphs and links, CR LF line
# ends.   python3 bench/startup/page.py FILE
import sys

parts = ['<html><head><title>News</title></head><body>\r\n']
i = 0
while sum(map(len, parts)) < 15000:
    parts.append(f'<p class="c{i % 7}">Paragraph {i} with <a href="/x/{i}">a link</a> and some words.</p>\r\n')
    i += 1
parts.append('</body></html>\r\n')
open(sys.argv[1], 'w', newline='').write(''.join(parts))
