@echo off
rem Merges a board's file listings with quillmtx and tells how it went, by
rem its own ERRORLEVEL: 0 all merged and nothing to say, 1 quillmtx failed
rem or did not run, 2 quillmtx said why something is amiss (a listing
rem skipped, or a hint about the configuration). For a command prompt, or
rem for Task Scheduler (see README.txt).
rem
rem BOARD is the folder that holds quillmtx.cfg: change it to your board's,
rem for instance  set "BOARD=C:\BBS". As it comes, it is the examples
rem folder beside this file. QUILLMTX is the program, beside this file.
rem
rem Every path stays in quotes: a folder's name may hold a blank, an
rem ampersand, a parenthesis or a percent sign, which cmd would otherwise
rem read as its own. No bracketed block either, for the same reason, and
rem wine's cmd misreads a redirection of standard error inside one. These
rem remarks name no such sign, to be safe.
setlocal
set "BOARD=%~dp0examples"
set "QUILLMTX=%~dp0quillmtx.exe"
rem Why the logs could not be opened, and the lines of standard error
rem first, where a task can still write them: a drive full enough to take
rem nothing in the board's folder loses them there, the one night they
rem matter most.
set "WHY=%TEMP%\quillmtx-merge.txt"
set "ERRS=%TEMP%\quillmtx-merge.err"

if not exist "%BOARD%\" goto nofolder
rem No "or else" after cd: wine's cmd fires it after a cd that worked.
cd /d "%BOARD%"
rem The messages go to merge.log in the board's folder, the intro screen
rem first; why a message was printed goes to standard error, kept in
rem ERRS, then copied to merge.err, one line each, and added to merge.log
rem after the messages. Task Scheduler has no console to show standard
rem error on.
rem
rem copy, not echo or type, writes the logs from ERRS: on a full drive
rem echo and type write nothing and say nothing, while copy says why
rem ("There is not enough space on the disk.") and sets ERRORLEVEL 1. A
rem copy of this file to ERRS first tells whether the temporary folder
rem can take a file at all; where it cannot, standard error stays on the
rem console.
copy /y "%~f0" "%ERRS%" > nul
if errorlevel 1 goto notemp
rem
rem A log viewer that holds merge.log open without sharing its writing
rem keeps cmd from opening it: cmd says "Sharing violation." and runs
rem nothing, yet leaves ERRORLEVEL as it was, and wine's cmd fires "or
rem else" after commands that worked. So ERRORLEVEL is set first to 9009,
rem which quillmtx never ends with: still 9009 after the line, quillmtx did
rem not run. The logs are then opened once more with cmd's reason kept in
rem WHY, appended to, which keeps yesterday's.
cmd /c exit 9009
"%QUILLMTX%" > merge.log 2> "%ERRS%"
set "STATUS=%ERRORLEVEL%"
if not "%STATUS%"=="9009" goto ran
call :openlogs 2> "%WHY%"
goto nolog

:ran
rem Where the reasons can be read: the board's logs, or ERRS alone when
rem those could not be written whole: an empty merge.log is one, as
rem quillmtx always prints its intro screen there.
set "SEE=merge.log there"
set "LOST="
copy /b /y "%ERRS%" merge.err > nul
if errorlevel 1 goto lost
for %%f in ("merge.log") do if "%%~zf"=="0" goto lost
copy /b merge.log + "%ERRS%" merge.log > nul
if errorlevel 1 goto lost
goto said
:lost
set "SEE=below"
set "LOST=1"
:said
if not "%STATUS%"=="0" goto failed
rem A listing that cannot be opened is skipped and leaves ERRORLEVEL 0,
rem and a hint changes nothing either; each says why on standard error,
rem so lines in ERRS mean a line to read. Its size, not findstr, tells
rem it: findstr cannot be relied on everywhere (wine's is a stub).
for %%f in ("%ERRS%") do if not "%%~zf"=="" if not "%%~zf"=="0" goto told
echo quillmtx merged the listings of "%BOARD%"
exit /b 0

:failed
echo quillmtx failed in "%BOARD%" (ERRORLEVEL %STATUS%): see %SEE%
set "STATUS=1"
goto reasons

:told
echo quillmtx skipped a listing or gave a hint in "%BOARD%": see %SEE%
set "STATUS=2"

:reasons
if not defined LOST goto typed
echo merge.log or merge.err there could not be written (is the drive full?): the lines below are kept in "%ERRS%"
:typed
type "%ERRS%"
exit /b %STATUS%

rem The temporary folder takes no file (full, or not there): the lines of
rem standard error go to the console alone, and merge.err says so where it
rem can. ERRORLEVEL is quillmtx's, 9009 when merge.log could not be
rem opened.
:notemp
echo quillmtx's reasons go to the console alone tonight: "%ERRS%" cannot be written (cmd said why above)
echo quillmtx's reasons went to the console: "%ERRS%" could not be written> merge.err
cmd /c exit 9009
"%QUILLMTX%" > merge.log
set "STATUS=%ERRORLEVEL%"
if "%STATUS%"=="0" goto merged
echo quillmtx failed or did not run in "%BOARD%" (ERRORLEVEL %STATUS%): its reasons are above
exit /b 1
:merged
echo quillmtx merged the listings of "%BOARD%" (any line above it is a listing skipped or a hint)
exit /b 0

:nolog
echo quillmtx did not run in "%BOARD%": merge.log or merge.err there could not be opened (another program, a log viewer say, holds it): see "%WHY%"
type "%WHY%"
exit /b 1

:nofolder
echo no folder "%BOARD%": change BOARD in "%~f0"
exit /b 1

rem Opens both logs for writing, as the run's redirections do, so that
rem cmd says why it cannot.
:openlogs
cmd /c exit 0 >> merge.log
cmd /c exit 0 2>> merge.err
exit /b 0
