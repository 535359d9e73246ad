#!/usr/bin/perl
# Checks that every relative link of the given Markdown files leads to a file: inline
# links and images, [text](target), and reference definitions, [name]: target. Links
# with a scheme (https:, mailto:) and links within the page (#name) are left alone, as is
# the #name part of a link; code spans and fenced code blocks hold no links.
#
#   check_doc_links.pl FILE.md...
use strict;
use warnings;
use File::Basename qw(dirname);

die "usage: $0 FILE.md...\n" unless @ARGV;
my ($links, $broken) = (0, 0);
for my $file (@ARGV) {
  open my $in, '<', $file or die "$file: $!\n";
  my $text = do { local $/; <$in> };
  close $in;
  $text =~ s/^```.*?^```[^\n]*$//gms;
  $text =~ s/(`+).+?\1//gs;
  my @targets;
  push @targets, $1
    while $text =~ /\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^\s()<>]+)>?(?:\s+"[^"]*")?\s*\)/g;
  push @targets, $1 while $text =~ /^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)/gm;
  for my $target (@targets) {
    next if $target =~ /^[a-z][a-z0-9+.-]*:/i || $target =~ /^#/;
    $links++;
    (my $path = $target) =~ s/#.*//;
    next if -f dirname($file) . "/$path";
    print "$file: the link to $target leads to no file\n";
    $broken++;
  }
}
print "$links relative links, $broken broken\n";
exit($broken ? 1 : 0);
