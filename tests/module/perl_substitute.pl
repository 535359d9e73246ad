#!/usr/bin/perl
# Reference substitutions for the randomised replace test. Each input line holds three
# hex-encoded fields: a pattern, a subject and a replacement in Perl's syntax. Each
# output line holds the rewritten subject (hex) and the number of replacements.
#
# The count follows the module's rule for one case where the two differ by design: an
# empty match at the very end of the text whose replacement is empty changes nothing
# and is not counted.
use strict;
use warnings;
no warnings 'uninitialized';

sub unhex { my ($h) = @_; return pack('H*', $h); }

while (my $line = <STDIN>) {
  chomp $line;
  my ($p, $s, $r) = split / /, $line, -1;
  my $pattern = unhex($p);
  my $subject = unhex($s);
  my $replacement = unhex($r);
  my $re = qr/$pattern/;
  my $end = length($subject);
  my $uncounted = 0;
  # The replacement is interpolated exactly as in s/$re/REPLACEMENT/g.
  my $code = '$subject =~ s/$re/my $out = "' . $replacement . '";'
           . ' $uncounted++ if $out eq "" && $-[0] == $+[0] && $-[0] == $end; $out/ge';
  my $count = eval $code;
  die "perl rejected case '$line': $@" if $@;
  print unpack('H*', $subject), ' ', ($count || 0) - $uncounted, "\n";
}
