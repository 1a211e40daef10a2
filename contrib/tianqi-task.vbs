' Started by the Task Scheduler task that tianqi-schtasks.cmd registers:
'   wscript.exe //B //Nologo tianqi-task.vbs FORECAST_FOLDER
' Runs tianqi.exe, from the folder of this file, in FORECAST_FOLDER with no
' window, adding the date and time of the run, then the program's messages,
' to tianqi.log there. Ends with the program's exit code, which the Task
' Scheduler shows as the task's last run result.
Option Explicit
Dim shell, files, folder, program
Set shell = CreateObject("WScript.Shell")
Set files = CreateObject("Scripting.FileSystemObject")
folder = WScript.Arguments(0)
program = files.BuildPath(files.GetParentFolderName(WScript.ScriptFullName), "tianqi.exe")
' Window style 0: hidden. cmd expands %date% and %time% when the run starts.
WScript.Quit shell.Run("cmd /d /c cd /d """ & folder & """ && echo %date% %time% >>tianqi.log && """ & _
                       program & """ >>tianqi.log 2>&1", 0, True)
