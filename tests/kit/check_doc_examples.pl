#!/usr/bin/perl
# Runs every example of the user docs and compares what it prints with what the docs
# show. An example is a ```console block: each line starting with "$ " is a command,
# run by bash with the tool's folder first on PATH, and the lines after it, up to the
# next command or the end of the block, are its expected standard output and standard
# error together.
#
#   check_doc_examples.pl TOOL_DIR FILE.md...
use strict;
use warnings;
use Cwd qw(abs_path);
use File::Temp qw(tempdir);

my ($tool_dir, @files) = @ARGV;
die "usage: $0 TOOL_DIR FILE.md...\n" unless $tool_dir && @files;
$ENV{PATH} = abs_path($tool_dir) . ":$ENV{PATH}";
$ENV{LC_ALL} = 'C.UTF-8';
my $scratch = tempdir(CLEANUP => 1);

my ($examples, $failures) = (0, 0);
for my $file (@files) {
  open my $in, '<', $file or die "$file: $!\n";
  my @lines = <$in>;
  close $in;
  my ($in_block, @examples);
  for my $n (0 .. $#lines) {
    my $line = $lines[$n];
    if (!$in_block) {
      $in_block = 1 if $line =~ /^```console\s*$/;
      next;
    }
    if ($line =~ /^```\s*$/) {
      $in_block = 0;
    } elsif ($line =~ /^\$ (.*)$/) {
      push @examples, { line => $n + 1, command => $1, expected => '' };
    } elsif (@examples && $examples[-1]{open}) {
      $examples[-1]{expected} .= $line;
    } else {
      print "$file:", $n + 1, ": output before any command in a console block\n";
      $failures++;
    }
    $examples[-1]{open} = $in_block if @examples;
  }
  for my $example (@examples) {
    $examples++;
    my $command = $example->{command};
    open my $run, '-|', 'bash', '-c', "cd '$scratch' && { $command\n} 2>&1 </dev/null"
      or die "cannot run bash: $!\n";
    local $/;
    my $actual = <$run> // '';
    close $run;
    next if $actual eq $example->{expected};
    $failures++;
    print "$file:$example->{line}: $command\n--- expected\n$example->{expected}--- got\n$actual---\n";
  }
}
print "$examples examples, $failures failed\n";
exit($failures || !$examples ? 1 : 0);
