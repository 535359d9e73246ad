#!/usr/bin/perl
# Writes the seed corpora of the fuzz targets from the cases of the unit and module
# tests, one file per case, named after its content so that rerunning changes nothing.
#
#   perl fuzz/make_corpus.pl     (from the repository root, or anywhere)
#
# The layouts are those the targets decode (see the comment at the top of each
# *_fuzzer.cpp): numbers first, big-endian, then NUL-separated texts; a "long" text has
# a lead byte, 0 for the text as it is.
use strict;
use warnings;
use Digest::SHA qw(sha1_hex);
use File::Basename qw(dirname);
use File::Path qw(make_path);

my $root = dirname(__FILE__) . "/corpus";

sub write_case {
  my ($target, $bytes) = @_;
  my $dir = "$root/$target";
  make_path($dir);
  my $path = "$dir/seed-" . substr(sha1_hex($bytes), 0, 16);
  open(my $out, '>:raw', $path) or die "$path: $!";
  print $out $bytes;
  close($out);
}

sub long_text { my ($text) = @_; return "\0" . $text . "\0"; }
# A text repeated up to about n * 160 bytes by the target itself.
sub repeated { my ($piece, $n) = @_; return chr(0x80 | $n) . $piece . "\0"; }

# --- UTIL_ReplaceEx: room after the text, case-sensitivity, subject, search, replacement.
sub replace_ex {
  my ($max_len, $case_sensitive, $subject, $search, $replace) = @_;
  my $room = $max_len - 1 - length($subject);
  die "room $room" if $room < 0 || $room > 255;
  write_case('replace_ex', pack('CC', $room, $case_sensitive) . "$subject\0$search\0$replace");
}
for my $replacement ('D', 'DDD', 'DDDD', 'DDDDDDD', 'DDDDDDDDDD', "DDDDDDDD\xC3\xA9",
                     "DDDDDDD\xE2\x82\xAC", "DDDDDD\xE2\x82\xAC") {
  replace_ex(12, 1, 'AABBBCCC', 'BBB', $replacement);
}
replace_ex(12, 1, 'AABBBxyz', 'BBB', 'DDDDDDD');
replace_ex(9, 1, 'AABBBCCC', 'BBB', 'DDDD');
replace_ex(9, 1, 'AABBBCCC', 'CCC', 'DDDD');
replace_ex(12, 0, 'AABBBCCC', 'bbb', 'D');
replace_ex(12, 1, 'AABBBCCC', 'bbb', 'D');
replace_ex(8, 1, 'abc', '', 'X');
replace_ex(1, 1, '', '', '');
replace_ex(1, 1, '', '', 'X');
replace_ex(10, 1, 'abcabc', 'c', 'XY');
replace_ex(8, 1, 'abc', 'abcd', 'X');
replace_ex(4, 1, '', '', "\xA9\xA9\xA9\xA9\xA9");
replace_ex(3, 1, 'ab', 'a', "\xC3\xA9\xC3\xA9");

# --- RegEx::Replace: mode, pool index, options, textMaxLen selector, pattern, letters,
# subject, template. Mode bits 2 and 3: the pattern given here, with these options.
sub replace {
  my (%c) = @_;
  my $mode = ($c{flags} // 0) | 4 | ($c{letters} ? 0 : 8);
  my $max = $c{max} // 4096;
  my $selector = 0xC000 | ($max - 1);
  my $subject = ref $c{subject} ? repeated(@{$c{subject}}) : long_text($c{subject});
  my $template = ref $c{template} ? repeated(@{$c{template}}) : long_text($c{template});
  write_case('replace', pack('CCNn', $mode, 0, $c{options} // 0, $selector) .
             "$c{pattern}\0" . ($c{letters} // '') . "\0" . $subject . $template);
}
replace(pattern => 'b', subject => 'abcb', template => '[$&]');
replace(pattern => 'b', subject => 'abcb', template => '[\\&]');
replace(pattern => 'b', subject => 'abc', template => '[$`;$\']');
replace(pattern => 'b', subject => 'abc', template => '[$_]');
replace(pattern => '(a)|(b)', subject => 'ab', template => '[$+]');
replace(pattern => '(a)|(b)', subject => 'ab', template => '[$1;$2]');
replace(pattern => '(a)|(b)', subject => 'ab', template => '[$0;$&;${1}]', letters => 'i');
replace(pattern => 'b', subject => 'abcb', template => '[$&]', flags => 1);
replace(pattern => 'b', subject => 'abcb', template => '[$&]', flags => 3);
replace(pattern => 'b', subject => 'abcb', template => '[$&]', flags => 2);
replace(pattern => 'b', subject => 'abcb', template => 'XYZ');
replace(pattern => 'bbb', subject => 'abbbcbbb', template => 'Z');
replace(pattern => 'b', subject => 'abcb', template => '');
replace(pattern => 'z', subject => 'abc', template => 'X', flags => 1);
replace(pattern => '$', subject => 'abc', template => 'X');
replace(pattern => 'b|$', subject => 'abc', template => 'X');
replace(pattern => 'x*', subject => 'ab', template => '-');
replace(pattern => 'x*', subject => 'ab', template => '');
replace(pattern => 'a*', subject => 'baaa', template => '-');
for my $template ('$$', '\\\\', '$\\', '\\$', '$x', '\\n', 'a$', "\$\xC3\xA9") {
  replace(pattern => 'b', subject => 'b', template => $template);
}
replace(pattern => '(a)', subject => 'ab', template => '[$9;$12;${9};${12}]');
replace(pattern => '(a)', subject => 'ab', template => '[$10]');
replace(pattern => '(a)', subject => 'ab', template => '[${1x};${;${};${1$1}]');
replace(pattern => '(a)', subject => 'ab', template => '[${');
replace(pattern => '(a)', subject => 'ab', template => '[${ab');
replace(pattern => '(?<foo>a)', subject => 'ab', template => '[${foo};${nope};${no$1pe}]');
replace(pattern => '(?<foo>a)?b', subject => 'b', template => '[${foo}]');
replace(pattern => '(?<n>a)|(?<n>b)', options => 0x80000, subject => 'ab', template => '[${n}]');
replace(pattern => '(?<n>a+)|(?<n>b)', options => 0x80000, subject => 'aaaaaaaa',
        template => '${n}${n}', max => 6);
replace(pattern => '(?<abcdefghijklmnopqrstuvwxyz012345>a)', subject => 'a',
        template => '${abcdefghijklmnopqrstuvwxyz012345}');
for my $max (9, 8, 7, 6, 2, 1) {
  replace(pattern => 'b', subject => 'abcb', template => 'XYZ', max => $max);
}
replace(pattern => '^', subject => 'abc', template => 'XY', max => 5);
replace(pattern => 'b|$', subject => 'abc', template => 'XY', max => 6);
replace(pattern => 'b', subject => 'abcb', template => '[$&]', flags => 1, max => 6);
replace(pattern => 'x*', subject => 'ab', template => '', max => 3);
replace(pattern => '.', options => 0x800, subject => "a\xC3\xA9\xE2\x82\xAC", template => '<$&>');
replace(pattern => 'x*', options => 0x800, subject => "\xC3\xA9", template => '-');
replace(pattern => '.', options => 0x800, subject => "a\xFF", template => 'X');
replace(pattern => '(?<=\\Ka)', subject => 'ab', template => '[$&]');
replace(pattern => '(?=ab\\K)', subject => 'ab', template => '[$&]');
replace(pattern => '(a|b)*c', subject => ['a', 127], template => 'X', max => 16384);
replace(pattern => '(b)', subject => ['b', 4], template => ['$1', 4], max => 16384);

# --- Native sequences: one op byte per call, then its fields.
my %op = (compile => 0, compile_ex => 1, match => 2, match_all => 3, match_c => 4,
          match_all_c => 5, substr => 6, replace => 7, free => 8, reattach => 9,
          read_matches => 10, quote => 11, replace_fn => 12, reply => 13);
sub num { my ($v) = @_; die "number $v" if $v < -16 || $v > 175; return chr($v + 16); }
sub handle { return chr($_[0]); }
sub opt { my ($table_index) = @_; return chr($table_index); }  # see kOptions
sub compile { my ($p, $letters) = @_; chr($op{compile}) . long_text($p) . "$letters\0" . num(63) }
sub compile_ex { my ($p, $opt) = @_; chr($op{compile_ex}) . long_text($p) . opt($opt) . num(63) }
sub match {
  my ($s, $p, $letters) = @_;
  chr($op{match}) . long_text($s) . long_text($p) . chr(defined $letters ? 1 : 0) .
    ($letters // '') . "\0" . num(63);
}
sub match_all { my ($s, $p, $opt) = @_;
  chr($op{match_all}) . long_text($s) . long_text($p) . "\0\0" . opt($opt) . num(63) }
sub match_c { my ($s, $h) = @_; chr($op{match_c}) . long_text($s) . handle($h) }
sub match_all_c { my ($s, $h) = @_; chr($op{match_all_c}) . long_text($s) . handle($h) }
sub substr_op { my ($h, $i, $max) = @_; chr($op{substr}) . handle($h) . num($i) . num($max) }
sub replace_op { my ($h, $t, $tmpl, $max, $flags) = @_;
  chr($op{replace}) . handle($h) . long_text($t) . long_text($tmpl) . num($max) . num($flags) }
sub free_op { chr($op{free}) . handle($_[0]) }
sub reattach { chr($op{reattach}) }
# Which reader: 0 count, 1 start, 2 groups, 3 offsets, 4 name (then the name and a
# maximum), 5 the group count.
sub read_op { my ($h, $which, $i, @name) = @_;
  chr($op{read_matches}) . handle($h) . chr($which) . num($i) .
    (@name ? long_text($name[0]) . num($name[1]) : '') }
sub quote_op { my ($t, $max) = @_; chr($op{quote}) . long_text($t) . num($max) }
# regex_replace_fn with the fuzz public ("OnFuzz"), then each run of it: the number of
# its actions, then each action: a reply to its own handle, a native call (any op), a
# replace of its own (the fields of replace_fn, without its op), a run-time error.
sub fn_fields { my ($h, $t, $max, $flags, @runs) = @_;
  handle($h) . long_text($t) . num($max) . num($flags) . chr(1) . join('', @runs) }
sub replace_fn_op { chr($op{replace_fn}) . fn_fields(@_) }
sub run_of { chr(scalar @_) . join('', @_) }
sub reply_act { chr(0) . chr(0) . long_text($_[0]) }
sub native_act { chr(4) . $_[0] }
sub nested_act { chr(6) . fn_fields(@_) }
sub fail_act { chr(5) }
sub reply_op { my ($h, $t) = @_; chr($op{reply}) . chr(1) . handle($h) . long_text($t) }
sub sequence { write_case('native_sequence', join('', @_)); }

sequence(compile('(a)(b)', ''), match_c('xaby', 1), substr_op(1, 0, 63), substr_op(1, 2, 63),
         substr_op(1, 3, 63), free_op(1), free_op(1), free_op(0));
sequence(compile('(', ''), compile('a', ''), compile_ex('(?<w>\\w)(\\d)', 0),
         match_all_c('a1 b2', 2), substr_op(2, 5, 1), replace_op(2, 'a1 b2 c', '${w}=$2', 63, 0));
sequence(match('ABC', 'b'), match('ABC', 'b', 'i'), substr_op(1, 0, 0), match_all('aaa', '(a)', 0),
         free_op(2), reattach(), match_c('a', 1));
sequence(compile_ex('a', 5), match_c("a\xFF", 1), replace_op(1, "a\xFF", 'X', 63, 1),
         match_all_c("\xC3\xA9", 1));
sequence(compile('(a|b)*c', ''), chr($op{match_c}) . repeated('a', 127) . handle(1),
         chr($op{replace}) . handle(1) . repeated('ab', 127) . long_text('$1') . num(175) . num(0));
sequence(compile('b', ''), replace_op(1, 'abcb', 'XYZ', 5, 0), replace_op(1, 'abcb', 'X', -5, 0),
         replace_op(1, 'abcb', 'X', 2, 3), substr_op(1, -1, -1), replace_op(3, 'x', 'y', 9, 0));
sequence(compile_ex('(\\d{1,3}(?:\\.\\d{1,3}){3})(?::(?<port>\\d{1,5}))?', 0),
         match_all_c('hosts 1.2.3.4 and 5.6.7.8:99 and 9.9.9.9', 1), read_op(1, 0, 0),
         read_op(1, 1, 2), read_op(1, 2, 1), read_op(1, 3, 4), read_op(1, 4, 1, 'port', 63),
         read_op(1, 4, 0, 'port', 63), read_op(1, 4, 0, 'nope', 63), read_op(1, 5, 0),
         read_op(2, 0, 0), quote_op('a+)+(', 63), quote_op("\\E# \xC3\xA9\t", 5));
sequence(compile('(\\w)\\w*', ''), replace_fn_op(1, 'ab cd ef', 63, 0, run_of(reply_act('X')),
         run_of(), run_of(reply_act('1'), reply_act('22'))), reply_op(1, 'x'), substr_op(1, 0, 9));
sequence(compile('a', ''), compile('b', ''),
         replace_fn_op(1, 'aa', 63, 0,
                       run_of(nested_act(2, 'bb', 63, 0, run_of(reply_act('B')), run_of()),
                              reply_act('A')),
                       run_of(fail_act())));
sequence(compile('x', ''), chr($op{replace_fn}) . handle(1) . long_text('x') . num(63) . num(0) .
         chr(0) . "Nowhere\0");
sequence(compile('a', ''), replace_fn_op(1, 'aaa', 5, 4,
         run_of(native_act(match_c('a', 1)), native_act(free_op(1)), reply_act('long reply'))));
sequence(compile('a', ''), replace_fn_op(1, 'a', 63, 0,
         run_of(nested_act(1, 'a', 63, 0), native_act(replace_op(1, 'a', 'b', 9, 0)))));
sequence(compile_ex('(?<n>a)|(?<n>b)', 8), match_all_c('ab', 1), substr_op(1, 3, 16),
         compile('(?<=\\Ka)', ''), match_all_c('ab', 2), compile_ex('x*', 5),
         match_all_c("\xC3\xA9", 3), free_op(2), compile('z', 'imsx'), match_c('Z', 2));

# --- The JIT against the interpreter: mode, options, then the pattern as it stands,
# flag letters, 1 to 4 subjects as they stand, and the engine calls to probe (pairs of
# a start offset and an option choice). The classes kept off the JIT are seeded too, so
# that a change of the module's decision shows at once in a run with every pattern on
# the JIT.
sub jit {
  my ($pattern, $options, @subjects) = @_;
  my $mode = 2 | 4 | ((@subjects - 1) << 4);
  write_case('jit_differential', pack('CN', $mode, $options) . "$pattern\0\0" .
             join('', map { "$_\0" } @subjects) . "\x00\x00\x01\x01\x02\x02\x03\x03");
}
my $firstline = 0x40000;
my $any = 0x400000;
jit('()' x 48 . '(x)?(a)', 0, 'a', 'xa');
jit('a|(b)', $firstline, 'a', "b\na");
jit('(?|(0)|((?!a)))(?|((.))|(\1))', 0, '', 'a0');
jit('(?!$)\K', 0x1 | $any, "b\x80", "b\x85c");
jit('((?2))((?1))', 0, 'abc');
jit('(*LIMIT_RECURSION=2)(a)*b', 0, 'aaab');
jit('(*SKIP:x)a|', 0x10, 'b', '');
jit('(?:(*ACCEPT))?a', 0, '', 'a');
jit('()*+x|', 0, '', 'x');
jit('(?|(x)|(a?))\1', 0, '', 'aa');
jit('(a|\1*)', 0, '', 'aa');
jit('\1{2}()', 0x2000000, '');
jit('(?!$)', $any, 'bc', "b\n");
jit('(*CRLF).a', 0, "\r\naa", "x\r\nab");
jit('[^s]', 0x801, "\xE3\x80\x80a", "\xC5\xBFs");
jit('(?1)(?1)|(a+)', 0, 'aab');
jit('\R{2}', 0, "\r\n", "\r\r");
jit('(?<n>a)|(?<n>b)', 0x80000, 'ab');
jit('(?J)(?<n>a)(?<n>b)?', 0, 'ab');
jit('(?<=\Ka)b|(?=ab\K)', 0, 'aab');
jit('(?>a+)b|a++c|(x)?(?(1)x|y)', 0, 'aaac', 'y', 'xx');
jit('\p{Lu}\X\R', 0x20000800, "A\xCC\x81\r\n");
jit('(*CRLF)(?m)^.$', 0x20, "a\r\nb\r\n");
jit("(?x) a # comment \n b", 0x1000000 | 0x4000000, 'ab');
jit('(?i)k\x{212a}s\x{17f}', 0x800, "Kks\xC5\xBF", "\xE2\x84\xAAKSS");

# --- The module with its time bound against the engine alone: mode, options, stretch
# (the first subject repeated up to stretch * 64 bytes), then the pattern as it stands,
# 1 to 4 subjects as they stand, and the template's bytes (3 the whole match, 6 group
# 1, others text). Patterns whose cost at one position grows with the subject, and
# calls the engine ends quickly that a count of its steps would refuse.
sub bounded {
  my ($pattern, $options, $stretch, $template, @subjects) = @_;
  my $mode = 1 | 2 | ((@subjects - 1) << 4);
  write_case('bounded_differential', pack('CNC', $mode, $options, $stretch) . "$pattern\0" .
             join('', map { "$_\0" } @subjects) . $template);
}
my $utf8 = 0x800;
bounded('(?:\\w+\\.)*\\w+@', 0, 255, "\x03!", 'a');
bounded('(?>[\\w.+-]+)@', 0, 128, "\x03", 'a', 'x@y');
bounded('\\w.*=', 0, 64, "\x01", 'ab', 'a=b');
bounded('(?:a{800}b|a{800}c)', 0, 100, "\x03", 'a');
bounded('(?<q>["\']).*?\\k<q>', 0, 255, "<\x06>", 'say "hi" or \'yo\' ', 'x');
bounded('(?s)\\[(\\w+)\\](.*?)\\[/\\1\\]', 0, 255, "\x09", '[b]x[/b] [quote]y[/quote] ');
bounded('(?s)<(\\w+)>.*?</\\1>', 0, 255, "\x03", '<i>x</i> <p>a b</p> ');
bounded('\\b(\\w+)\\b.*\\b\\1\\b', 0, 255, "[\x06]", 'the cat saw the dog ');
bounded('(\\((?:[^()]|(?1))*\\))', 0, 255, "\x03", '((a)(b(c)))');
bounded('(*ANYCRLF)(?i)\\b(?:ab|cd|ef)\\b', 0, 255, "*", "ab xcd EF\r\n");
bounded('(\\w+s?)*$', $any, 0, "\x03", '[12:01] <bob> well played everyone, see you next round');
bounded('.', $firstline, 200, "\x03\x03", 'abc def ');
bounded('\\S+', 0, 200, "\x03!", '[12:01] <bob> gg ');
bounded('\\w+', 0, 200, "[\x03]", '[12:01] <bob> gg ');
bounded('\\Xx', $utf8, 100, "\x03", "a\xCC\x81");
bounded('\\X{20,}', $utf8, 100, "\x03", "a\xCC\x81");
bounded('()?()()?()()()()()()?()?(x)?()()()?(x)?()()?(x)?(a)', 0, 64, "\x03", 'bcdefgh ');
bounded('x*', 0, 0, "-", 'ab', '');
bounded('(?<=\\Ka)', 0, 0, "[\x03]", 'ab');
bounded('()?()()?()()()()()()?()?(x)?()()()?(x)?()()?(x)?(a)', 0, 32, "<\x03>",
        '[12:01] <bob> thxt wxs x good gxme, xxx xnd xll ');
